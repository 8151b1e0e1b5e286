// The texts of an online match byte for byte, and how a received text is read.
#include "online/game_messages.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/decimal_comma_locale.h"

namespace online {
namespace {

// Checks both ends of the message format: the builder functions turn a move, a coin toss or a frog
// position into JSON text, and read_chat turns such text back into typed actions plus a coin
// value. A result without a value means the text could not be read, while an empty action list
// means it was readable but gives nothing to do. The second argument of read_chat is true for an
// opponent's text and false for the device's own echo. The tests are independent, but the locale
// test changes process-wide state and has to put it back.
TEST(GameMessageText, EveryMessageIsWrittenExactly) {
    struct Case {
        std::string built;
        const char* expected;
    };
    // The comparison covers spacing too, so the irregular blanks before and after commas in the
    // two position texts are part of the format. In the slide text the last argument becomes a
    // key, not a value: 5 gives "5":"move". Negative zero is written as 0, and 0.1f as 0.1 without
    // the digits of its binary value.
    const Case cases[] = {
        {coin_toss_message(2), R"({"cointossval":"2"})"},
        {frog_selected_message({21, 14, 0}, "orange"),
         R"({"oghitx":"21","oghity":"14","oghitz":"0","ogtag":"orange"})"},
        {lilypad_picked_message({23, 16, 0.1f}),
         R"({"lilyhitx":"23","lilyhity":"16","lilyhitz":"0.1"})"},
        {slide_started_message({21, 18, 0}, "moveright", 5),
         R"({"sohitx":"21","sohity":"18","sohitz":"0","selectedobjectmove":"moveright","5":"move"})"},
        {first_move_message("moveleft"), R"({"firsmoveval":"moveleft"})"},
        {jump_pressed_message(), R"({"jumpbuttonpressed":"true"})"},
        {jump_ended_message(7), R"({"move":"7"})"},
        {orange_frog_position_message({40, 40, 40}, 9, 3),
         R"({"osyncfrogx":"40","osyncfrogy":"40","osyncfrogz":"40", "move":"9" , "oAnimationval":"3"})"},
        {green_frog_position_message({27, 13, 0}, 12),
         R"({"gsyncfrogx":"27","gsyncfrogy":"13","gsyncfrogz":"0" , "gAnimationval":"12"})"},
        // A frog caught between two cells keeps its fraction, shortest form.
        {lilypad_picked_message({22.5f, -0.0f, 0.1f}),
         R"({"lilyhitx":"22.5","lilyhity":"0","lilyhitz":"0.1"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(GameMessageText, ADecimalCommaLocaleStillWritesAPoint) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string that the returned pointer
    // refers to.
    const std::string saved = old ? old : "C";
    const std::string chosen = test_support::activate_decimal_comma_locale();
    if (chosen.empty()) GTEST_SKIP() << "no locale with a decimal comma could be made (localedef missing?)";
    // Proves that the C library really formats with a comma now; otherwise the checks below would
    // pass without testing anything.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    EXPECT_STREQ(probe, "0,5") << "the locale " << chosen << " should write a comma";
    EXPECT_EQ(lilypad_picked_message({20, 13, 0.1f}),
              R"({"lilyhitx":"20","lilyhity":"13","lilyhitz":"0.1"})");
    const auto read = read_chat(R"({"lilyhitx":"20.5","lilyhity":"13","lilyhitz":"0.1"})", true);
    // Restored before the ASSERT, which leaves the test on failure and would let the comma locale
    // leak into later tests. The read above has to run while that locale is still active.
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(std::get<OpponentPickedPad>(read->actions.at(0)).position.x, 20.5f);
}

TEST(GameMessageReading, EveryBuiltTextReadsBackAsItsAction) {
    // Returns the single action by value, since the chat it comes from ends with the lambda. The
    // std::get calls below also check the kind of action, because they throw if the variant holds
    // another one.
    auto only = [](const std::string& text) {
        auto chat = read_chat(text, true);
        EXPECT_TRUE(chat);
        EXPECT_EQ(chat->actions.size(), 1u) << text;
        return chat->actions.at(0);
    };
    const auto sel = std::get<OpponentSelectedFrog>(only(frog_selected_message({21, 14, 0}, "green")));
    EXPECT_EQ(sel.position, (Vec3{21, 14, 0}));
    EXPECT_EQ(sel.colour_tag, "green");
    EXPECT_EQ(std::get<OpponentPickedPad>(only(lilypad_picked_message({23, 16, 0.1f}))).position,
              (Vec3{23, 16, 0.1f}));
    const auto slide = std::get<OpponentSlide>(only(slide_started_message({21, 18, 0}, "moveup", 4)));
    EXPECT_EQ(slide.position, (Vec3{21, 18, 0}));
    EXPECT_EQ(slide.direction, "moveup");
    EXPECT_EQ(std::get<OpponentJumpPress>(only(jump_pressed_message())).value, "true");
    // A press and the end of a jump arrive as the same action type; only the value tells them
    // apart, "true" against a number.
    EXPECT_EQ(std::get<OpponentJumpPress>(only(jump_ended_message(8))).value, "8");
    EXPECT_EQ(std::get<OpponentFirstMove>(only(first_move_message("movedown"))).direction, "movedown");
    const auto green = std::get<GreenFrogPlaced>(only(green_frog_position_message({40, 40, 40}, 6)));
    EXPECT_EQ(green.position, (Vec3{40, 40, 40}));
    EXPECT_EQ(green.pose, 6);
}

TEST(GameMessageReading, AnOrangeBroadcastAlsoPassesTheMoveGroupWithoutEffect) {
    const auto chat = read_chat(orange_frog_position_message({22, 17, 0}, 11, 2), true);
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->actions.size(), 2u);
    // The orange text carries a "move" key, the same one jump_ended_message uses, so 11 appears
    // first as a jump value and then again as the move of the placed frog. The green text has no
    // such key and gives one action.
    EXPECT_EQ(std::get<OpponentJumpPress>(chat->actions[0]).value, "11");
    const auto placed = std::get<OrangeFrogPlaced>(chat->actions[1]);
    EXPECT_EQ(placed.position, (Vec3{22, 17, 0}));
    EXPECT_EQ(placed.move, 11);
    EXPECT_EQ(placed.pose, 2);
}

TEST(GameMessageReading, OwnEchoRunsNoActionButStillCarriesTheCoin) {
    const auto echo = read_chat(slide_started_message({21, 18, 0}, "moveup", 4), false);
    ASSERT_TRUE(echo);  // readable: the caller cancels a pending re-synchronisation
    EXPECT_TRUE(echo->actions.empty());
    const auto coin = read_chat(coin_toss_message(1), false);
    ASSERT_TRUE(coin);
    EXPECT_EQ(coin->coin_toss, 1);
    EXPECT_TRUE(coin->actions.empty());
}

TEST(GameMessageReading, AnyOrderAnySpacingAndSeveralGroupsInOneText) {
    // The first move stands before the pad in this text, yet the pad comes out first: the order of
    // actions does not follow the order of keys. Unknown members, even nested ones, are passed
    // over.
    const auto chat = read_chat(
        " {\n \"firsmoveval\" : \"moveleft\" ,\t\"lilyhitz\":\"0.1\", \"lilyhity\" :\"15\","
        "\"lilyhitx\":\"22\", \"extra\":{\"nested\":[1,2,{\"x\":3}]}, \"flag\": true } ",
        true);
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->actions.size(), 2u);
    EXPECT_EQ(std::get<OpponentPickedPad>(chat->actions[0]).position, (Vec3{22, 15, 0.1f}));
    EXPECT_EQ(std::get<OpponentFirstMove>(chat->actions[1]).direction, "moveleft");
}

TEST(GameMessageReading, UnreadableNumbersCountAsZeroAndAMissingKeyDisablesOnlyItsGroup) {
    const auto chat = read_chat(
        R"({"oghitx":"twenty","oghity":" 14 ","oghitz":"1e99","ogtag":"orange",)"
        R"("sohitx":"21","sohity":"18","selectedobjectmove":"moveup","cointossval":"x"})",
        true);
    ASSERT_TRUE(chat);
    ASSERT_EQ(chat->actions.size(), 1u);  // the slide lacks "sohitz"
    // "twenty" is no number and 1e99 exceeds the range of a float, so both become 0, while the
    // blanks around 14 do no harm.
    EXPECT_EQ(std::get<OpponentSelectedFrog>(chat->actions[0]).position, (Vec3{0, 14, 0}));
    EXPECT_EQ(chat->coin_toss, 0);
    // Numbers written without quotes are read as their text.
    const auto bare = read_chat(R"({"lilyhitx":22,"lilyhity":15.0,"lilyhitz":0.1})", true);
    ASSERT_TRUE(bare);
    EXPECT_EQ(std::get<OpponentPickedPad>(bare->actions.at(0)).position, (Vec3{22, 15, 0.1f}));
}

TEST(GameMessageReading, MalformedTextsAreIgnored) {
    const std::string deep = std::string(30000, '[') + std::string(30000, ']');
    // This text has to be accepted below, so the size limit must leave room for its 40,006 bytes.
    const std::string deep_object = "{\"a\":" + std::string(20000, '[') + std::string(20000, ']') + "}";
    // The root must be one complete object with nothing but blanks after it. The last two entries
    // are bytes that are not UTF-8 and an escaped high surrogate without its partner.
    const char* texts[] = {"",        "move",           "{",         R"({"move":"1")",
                           "[1,2]",   R"("cointossval")", "{}{}",     R"({"move":"1"} x)",
                           "\xff\xfe", R"({"move":"\ud800"})"};
    for (const char* t : texts) EXPECT_FALSE(read_chat(t, true)) << t;
    EXPECT_FALSE(read_chat(deep, true));
    EXPECT_FALSE(read_chat(std::string(kMaxChatTextBytes + 1, ' '), true));
    // Deep nesting inside a member is skipped without recursion.
    const auto chat = read_chat(deep_object, true);
    ASSERT_TRUE(chat);
    EXPECT_TRUE(chat->actions.empty());
}

TEST(GameMessageReading, ALaterDuplicateKeyWins) {
    // Passing false is enough here, because the coin is read from the device's own texts as well.
    const auto chat = read_chat(R"({"cointossval":"1","cointossval":"2"})", false);
    ASSERT_TRUE(chat);
    EXPECT_EQ(chat->coin_toss, 2);
}

}  // namespace
}  // namespace online
