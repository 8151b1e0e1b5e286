// The service's WebSocket framing: headers both ways, masking and the UTF-8 check.
#include "server/rooms/ws_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rooms::ws {
namespace {

// Checks the framing functions against literal bytes, with no connection involved: headers are
// written and read back at the sizes where the length form changes, a masked frame is decoded in
// place, UTF-8 is accepted or refused case by case, and the close payload is held to its size
// limit. The tests share no state, so their order does not matter.
TEST(WsFramesTest, HeadersCarryEveryPayloadLengthForm) {
    for (std::size_t n : {0u, 1u, 125u, 126u, 127u, 65535u, 65536u, 1u << 20}) {
        SCOPED_TRACE(n);
        unsigned char head[max_header_bytes];
        const std::size_t len = write_header(head, Opcode::text, n);
        // The payload size picks the form: 125 fits the 2-byte header, 126 and 65535 take 4 bytes,
        // 65536 takes 10.
        EXPECT_EQ(len, n < 126 ? 2u : n <= 65535 ? 4u : 10u);
        FrameHead h;
        // Each shorter prefix, the empty one included, must ask for more bytes and not yield a
        // half-read head.
        for (std::size_t cut = 0; cut < len; ++cut) EXPECT_EQ(read_header(head, cut, h), HeadResult::incomplete);
        ASSERT_EQ(read_header(head, len, h), HeadResult::ok);
        EXPECT_TRUE(h.fin);
        EXPECT_FALSE(h.masked);
        EXPECT_FALSE(h.reserved_bits);
        EXPECT_EQ(h.op, Opcode::text);
        EXPECT_EQ(h.payload_bytes, n);
        EXPECT_EQ(h.header_bytes, len);
    }
}

TEST(WsFramesTest, ReadsAMaskedClientFrame) {
    // "Hello" masked, the example frame of the WebSocket standard.
    std::vector<unsigned char> f{0x81, 0x85, 0x37, 0xfa, 0x21, 0x3d, 0x7f, 0x9f, 0x4d, 0x51, 0x58};
    FrameHead h;
    ASSERT_EQ(read_header(f.data(), 5, h), HeadResult::incomplete) << "the mask is part of the header";
    ASSERT_EQ(read_header(f.data(), f.size(), h), HeadResult::ok);
    ASSERT_TRUE(h.masked);
    ASSERT_EQ(h.header_bytes, 6u);
    unmask(f.data() + 6, 5, h.mask);
    EXPECT_EQ(std::string(f.begin() + 6, f.end()), "Hello");

    // Longer than one machine word, odd length: every byte gets its own mask byte.
    std::string text = "a longer text of thirty-one b.";
    std::string masked = text;
    const unsigned char mask[4] = {1, 2, 3, 4};
    for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = static_cast<char>(masked[i] ^ mask[i % 4]);
    unmask(reinterpret_cast<unsigned char*>(masked.data()), masked.size(), mask);
    EXPECT_EQ(masked, text);

    // A forged frame: RSV1 set (no extension was agreed), not final.
    const unsigned char forged[6] = {0x41, 0x80, 0, 0, 0, 0};
    // The reader still answers ok: it reports the bits and leaves refusing them to the caller.
    // 0x80 means masked with length 0, hence six bytes.
    ASSERT_EQ(read_header(forged, 6, h), HeadResult::ok);
    EXPECT_TRUE(h.reserved_bits);
    EXPECT_FALSE(h.fin);
}

TEST(WsFramesTest, Utf8CheckFollowsTheStandard) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // The three overlong cases all spell U+002F, which fits in one byte; the surrogate is U+D800,
    // and f4 90 80 80 is U+110000, one past the highest code point.
    const std::vector<Case> cases{
        {"empty", "", true},
        {"ASCII longer than a word", "plain ASCII text of some length", true},
        {"two-byte", "caf\xc3\xa9", true},
        {"three-byte", "\xe2\x82\xac", true},
        {"four-byte after ASCII", "frog \xf0\x9f\x90\xb8", true},
        {"highest code point", "\xf4\x8f\xbf\xbf", true},
        {"lone continuation byte", "a\x80", false},
        {"overlong two-byte", "\xc0\xaf", false},
        {"overlong three-byte", "\xe0\x80\xaf", false},
        {"overlong four-byte", "\xf0\x80\x80\xaf", false},
        {"UTF-16 surrogate", "\xed\xa0\x80", false},
        {"above U+10FFFF", "\xf4\x90\x80\x80", false},
        {"cut short at the end", "abc\xe2\x82", false},
        {"cut short by ASCII", "\xe2\x82z", false},
        {"invalid lead byte", "\xff", false},
        {"bad byte after eight ASCII", "12345678\xfe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(valid_utf8(c.text), c.valid);
    }
}

TEST(WsFramesTest, ClosePayloadFitsAControlFrame) {
    const std::string p = close_payload(close_policy, "reason");
    ASSERT_EQ(p.size(), 8u);
    // 1008 is 0x03f0, high byte first. The casts keep 0xf0 from comparing as negative where char
    // is signed.
    EXPECT_EQ(static_cast<unsigned char>(p[0]), 1008 >> 8);
    EXPECT_EQ(static_cast<unsigned char>(p[1]), 1008 & 0xff);
    EXPECT_EQ(p.substr(2), "reason");
    // A control frame carries at most 125 bytes, so 123 of the 300 stay after the code.
    EXPECT_EQ(close_payload(close_normal, std::string(300, 'x')).size(), 125u);
}

}  // namespace
}  // namespace rooms::ws
