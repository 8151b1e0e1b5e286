#pragma once
// WebSocket framing (RFC 6455) as the room service speaks it once the HTTP
// upgrade is done: frames from clients are masked, frames to clients are not,
// extensions are never negotiated (so the reserved bits stay clear). Plain
// functions over bytes, no sockets: the connection code reads and writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rooms::ws {

enum class Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xa,
};

inline constexpr bool is_control(Opcode op) { return (static_cast<std::uint8_t>(op) & 0x8) != 0; }

// Longest header a frame to a client can have.
inline constexpr std::size_t max_header_bytes = 10;

// Writes the header of a final, unmasked frame of `payload_bytes` into `out`
// (room for max_header_bytes) and returns its length: 2, 4 or 10.
std::size_t write_header(unsigned char* out, Opcode op, std::size_t payload_bytes);

struct FrameHead {
    bool fin = false;
    bool reserved_bits = false;  // any of RSV1-3 set
    Opcode op = Opcode::continuation;
    bool masked = false;
    unsigned char mask[4] = {0, 0, 0, 0};
    std::uint64_t payload_bytes = 0;
    std::size_t header_bytes = 0;
};

enum class HeadResult { incomplete, ok };
// Reads the frame header at the start of `data`; `incomplete` while fewer bytes
// than the header holds have arrived.
HeadResult read_header(const unsigned char* data, std::size_t size, FrameHead& out);

// XORs `size` bytes in place with the mask (the payload's first byte at mask index 0).
void unmask(unsigned char* data, std::size_t size, const unsigned char mask[4]);

// True when `text` is well-formed UTF-8: no overlong forms, no UTF-16
// surrogates, nothing above U+10FFFF, no sequence cut short.
bool valid_utf8(std::string_view text);

// Payload of a close frame: the status code, then the reason (cut to what a
// control frame can carry).
std::string close_payload(std::uint16_t code, std::string_view reason);

// Close status codes the service sends.
inline constexpr std::uint16_t close_normal = 1000;
inline constexpr std::uint16_t close_protocol_error = 1002;
inline constexpr std::uint16_t close_bad_payload = 1007;
inline constexpr std::uint16_t close_policy = 1008;
inline constexpr std::uint16_t close_too_big = 1009;

}  // namespace rooms::ws
