// The chat frame reader of the hot path and the JSON text writer.
#include "server/rooms/room_hub.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace rooms {
namespace {

TEST(QuickChatTest, TakesOnlyPlainChatFramesAndLeavesTheRestToTheFullParser) {
    struct Case {
        std::string frame;
        bool taken;
        std::string literal;
    };
    const std::vector<Case> cases{
        {R"({"op":"chat","text":"hi"})", true, R"("hi")"},
        {R"({"ack":3,"cseq":1,"op":"chat","text":"a\"b\\c\/"})", true, R"("a\"b\\c\/")"},
        {R"({"op":"chat","text":"\u00e9\n"})", true, R"("\u00e9\n")"},
        {R"({"op":"chat","text":"\ud83d\udc38"})", true, R"("\ud83d\udc38")"},
        {R"({"op":"chat","text":"\ud83d"})", false, ""},
        {R"({"op":"chat","text":"\udc38\ud83d"})", false, ""},
        {R"({"op":"chat","text":"\ud83d\n"})", false, ""},
        {R"({"op":"chat","text":"hi","sender":"bob"})", false, ""},
        {R"({"op":"chat","text":"a\qb"})", false, ""},
        {R"({"op":"chat","text":"\u00g9"})", false, ""},
        {"{\"op\":\"chat\",\"text\":\"a\nb\"}", false, ""},
        {R"({"op":"chat","text":"x"}trailing)", false, ""},
        {R"({"op":"chat","text":"x","text":"y"})", false, ""},
        {R"({"op":"chat","text":5})", false, ""},
        {R"({"op":"chat","text":"x","cseq":-1})", false, ""},
        {R"({"op":"chat","text":"x","ack":1.5})", false, ""},
        {R"({"op":"chat","text":"x","cseq":09})", false, ""},
        {R"({"op":"chat","text":"x","cseq":0})", true, R"("x")"},
        {R"({"op":"ping","ack":1})", false, ""},
        {R"({"op":"chat"})", false, ""},
        {R"({"op":"chat","text":"unterminated)", false, ""},
        {R"({ "op":"chat","text":"spaced"})", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        // A new QuickChat per case, so no literal from an earlier frame can satisfy a later check.
        QuickChat q;
        ASSERT_EQ(read_quick_chat(c.frame, q), c.taken);
        if (c.taken) {
            EXPECT_EQ(q.text_literal, c.literal);
            // What is relayed verbatim must be a JSON string.
            EXPECT_TRUE(nlohmann::json::parse(q.text_literal, nullptr, false).is_string());
        }
    }
    // Empty text is still a chat to take, and both counters are read out as numbers.
    QuickChat q;
    ASSERT_TRUE(read_quick_chat(R"({"ack":3,"cseq":7,"op":"chat","text":""})", q));
    EXPECT_EQ(q.cseq, 7);
    EXPECT_EQ(q.ack, 3);
}

TEST(JsonStringTest, EscapesEverythingJsonRequires) {
    std::string all;
    // Covers 1 to 127. Bytes from 0x80 up are not valid UTF-8 on their own, so the two-byte
    // character is appended separately.
    for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
    all += "\xc3\xa9 \"quoted\" back\\slash";
    std::string out;
    append_json_string(out, all);
    // Compares after a round trip, so the writer may choose any valid escape form; malformed
    // output makes parse throw and fails the test.
    EXPECT_EQ(nlohmann::json::parse(out).get<std::string>(), all);
}

}  // namespace
}  // namespace rooms
