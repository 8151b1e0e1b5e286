/*
 * Encodes and decodes the byte layout of WebSocket frames (RFC 6455) on buffers the caller owns,
 * without keeping state or touching a socket. A received frame goes through read_header, which
 * yields the mask and sizes, then unmask, and only then can its text be judged by valid_utf8. For
 * sending, write_header produces the bytes that precede a payload, and close_payload builds the
 * body of a close frame.
 */
#include "server/rooms/ws_frames.h"

#include <cstring>

namespace rooms::ws {

// Needs room for 10 bytes in out and returns how many were used. The frame is always final and
// unmasked, as a server's must be. A length of 300 is written as 126, 1, 44.
std::size_t write_header(unsigned char* out, Opcode op, std::size_t n) {
    out[0] = static_cast<unsigned char>(0x80 | static_cast<std::uint8_t>(op));
    if (n < 126) {
        out[1] = static_cast<unsigned char>(n);
        return 2;
    }
    if (n <= 0xffff) {
        out[1] = 126;
        out[2] = static_cast<unsigned char>(n >> 8);
        out[3] = static_cast<unsigned char>(n);
        return 4;
    }
    out[1] = 127;
    for (int i = 0; i < 8; ++i) out[2 + i] = static_cast<unsigned char>(static_cast<std::uint64_t>(n) >> (56 - 8 * i));
    return 10;
}

// On incomplete, call again with more bytes from the same start; h may be half filled, so read it
// only after ok. Reserved bits, opcode and payload length are reported, not judged, and mask is
// set only for a masked frame.
HeadResult read_header(const unsigned char* d, std::size_t size, FrameHead& h) {
    if (size < 2) return HeadResult::incomplete;
    h.fin = (d[0] & 0x80) != 0;
    h.reserved_bits = (d[0] & 0x70) != 0;
    h.op = static_cast<Opcode>(d[0] & 0x0f);
    h.masked = (d[1] & 0x80) != 0;
    std::size_t at = 2;
    std::uint64_t n = d[1] & 0x7f;
    if (n == 126) {
        if (size < at + 2) return HeadResult::incomplete;
        n = (static_cast<std::uint64_t>(d[2]) << 8) | d[3];
        at += 2;
    } else if (n == 127) {
        if (size < at + 8) return HeadResult::incomplete;
        n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | d[2 + i];
        at += 8;
    }
    if (h.masked) {
        if (size < at + 4) return HeadResult::incomplete;
        std::memcpy(h.mask, d + at, 4);
        at += 4;
    }
    h.payload_bytes = n;
    h.header_bytes = at;
    return HeadResult::ok;
}

// data must start at the payload's first byte, or a multiple of four into it, for the mask to line
// up. The wide loop stops at a multiple of eight, so mask[i & 3] carries on correctly. memcpy
// avoids unaligned access.
void unmask(unsigned char* data, std::size_t size, const unsigned char mask[4]) {
    std::size_t i = 0;
    // Eight bytes at a time: the mask repeats every four, so twice in a word.
    std::uint64_t wide = 0;
    unsigned char m8[8];
    for (int k = 0; k < 8; ++k) m8[k] = mask[k & 3];
    std::memcpy(&wide, m8, 8);
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, data + i, 8);
        w ^= wide;
        std::memcpy(data + i, &w, 8);
    }
    for (; i < size; ++i) data[i] ^= mask[i & 3];
}

bool valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Plain ASCII, eight bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // A byte of 0x80 or more has its top bit set, so a zero result means eight ASCII
            // bytes.
            if ((w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // The lead byte gives the length and the top bits of the code point. E2 82 AC starts with
        // 2, then becomes 130 and finally 0x20AC.
        if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;  // a continuation byte first, an overlong lead (C0, C1) or past F4
        }
        // A sequence cut off at the end is refused, so pass a whole message, not a fragment.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char cc = s[i + k];
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Two-byte forms need no check, since the lowest, C2 80, is already 0x80.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff))) return false;  // overlong, too big
        if (cp >= 0xd800 && cp <= 0xdfff) return false;  // a UTF-16 surrogate
        i += len;
    }
    return true;
}

// The code goes first, high byte first: 1000 becomes 03 E8. Those two bytes leave 123 for the
// reason.
std::string close_payload(std::uint16_t code, std::string_view reason) {
    // A control frame carries at most 125 bytes.
    if (reason.size() > 123) reason = reason.substr(0, 123);
    std::string out;
    out.reserve(2 + reason.size());
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xff));
    out.append(reason);
    return out;
}

}  // namespace rooms::ws
