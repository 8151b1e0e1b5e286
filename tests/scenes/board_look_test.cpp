// What the board's surroundings show beyond the rules: the coin kept on its
// face while the toss is told, the waiting player's clock plate at rest, each
// player's frogs left and captured, and nobody lit under the victory panel.
#include "tests/scenes/game_fixture.h"

#include "scenes/board_look.h"

namespace {

// Runs the same-device scene for stretches of game time and reads back the sprites and texts
// around the board, on the quit card and on the rules page. Each test begins with the new engine
// and fixed seed of the fixture. Where a test changes state by hand, it lets a little time pass
// before checking, because the look is brought up to date while the scene runs. The sprite helper
// uses the image without a null check, so the object must exist and carry one.
std::string sprite_of(engine::GameObject* o) { return o->get_component<engine::UiImage>()->sprite; }

TEST_F(SameDeviceGame, TheLandedCoinStaysWhileTheTossIsTold) {
    // The two waits fall on either side of the landing: at 3.2 s the coin image is still off, at
    // 4.2 s it is on together with the winner text.
    seconds(3.2);
    EXPECT_FALSE(object("LandedCoin")->get_component<engine::UiImage>()->enabled()) << "still spinning";
    seconds(1.0);
    ASSERT_TRUE(shown("Tosswinnertext"));
    auto* coin = object("LandedCoin")->get_component<engine::UiImage>();
    EXPECT_TRUE(coin->is_active_and_enabled());
    EXPECT_EQ(coin->sprite, VictoryDecisionMaker::coin_toss_val == 1 ? "Graphics/Coin/coin_frog"
                                                                     : "Graphics/Coin/coin_star");
}

TEST_F(SameDeviceGame, TheWaitingClockRestsAndEachPlayerSeesHisFrogs) {
    seconds(4.0);
    click("OnGoButtonClick");
    seconds(0.1);
    // The toss decides who holds orange, and orange moves first, so the roles are derived from it.
    // With player1 on orange, player1's plate is lit and player2's rests.
    const bool p1_orange = VictoryDecisionMaker::player1 == "orange";
    const std::string mover = p1_orange ? "player1" : "player2", waiter = p1_orange ? "player2" : "player1";
    EXPECT_EQ(sprite_of(object(mover + "TimerPlate")), BoardLook::clock_active);
    EXPECT_EQ(sprite_of(object(waiter + "TimerPlate")), BoardLook::clock_idle);
    EXPECT_EQ(text_of("player1Frogs"), "24 frogs left · 0 captured");
    EXPECT_EQ(text_of("player2Frogs"), "24 frogs left · 0 captured");

    // In the grace seconds after the time is up the clock shows nothing: its plate rests too.
    fc().targetTime = -0.5f;
    seconds(0.05);
    EXPECT_EQ(text_of(mover + "Timer"), "");
    EXPECT_EQ(sprite_of(object(mover + "TimerPlate")), BoardLook::clock_idle);

    // Moving a frog to the parking point is enough to count it as captured, with no jump played.
    // The loss shows on its owner's line: 24 left and 0 captured become 23 and 1.
    scene().find_all_with_tag("green").front()->set_position(board::parking_point);
    seconds(0.05);
    const std::string green_player = p1_orange ? "player2" : "player1";
    EXPECT_EQ(text_of(green_player + "Frogs"), "23 frogs left · 1 captured");
}

TEST_F(SameDeviceGame, UnderTheVictoryPanelNoPlateOrGoButtonIsLit) {
    seconds(4.0);
    click("OnGoButtonClick");
    seconds(0.1);
    // The panel is opened directly, without playing to a win, so the dimming has to follow from
    // the panel being shown.
    object("VictoryPanel")->set_active(true);
    seconds(0.1);
    for (const char* p : {"player1", "player2"}) {
        EXPECT_EQ(sprite_of(object(std::string(p) + "Plate")), BoardLook::plate_dim) << p;
        EXPECT_EQ(sprite_of(object(std::string(p) + "TimerPlate")), BoardLook::clock_idle) << p;
        EXPECT_TRUE(shown(std::string(p) + "GoAtRest")) << p;
    }
}

}  // namespace

namespace {

TEST_F(SameDeviceGame, TheQuitCardSaysWhetherLeavingKeepsTheGame) {
    begin();
    click("QuitGamePlyr1Click");
    steps(1);
    seconds(0.05);
    EXPECT_NE(text_of("QuitGamePlyr1Text").find("this game is saved"), std::string::npos) << text_of("QuitGamePlyr1Text");
    // The setting changes while the card is open, so its text must follow the current value and
    // not the one it had when the card appeared.
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    seconds(0.05);
    EXPECT_NE(text_of("QuitGamePlyr1Text").find("auto-save is off, so this game is not kept"), std::string::npos)
        << text_of("QuitGamePlyr1Text");
    EXPECT_EQ(text_of("QuitCurrentGamePlyr1ClickLabel"), "Leave game");
}

TEST_F(SameDeviceGame, TheRulesPageFitsItsScrollAreaInTextAtLeastSixteenPixelsOnASmallScreen) {
    engine::GameObject* contents = object("Contents");
    ASSERT_NE(contents, nullptr);
    // The lower edge lies below the top of the page and has a negative offset, so its negation is
    // the page height: -1015 would give 1015.
    const float content_h = -contents->get_component<engine::RectTransform>()->offset_min.y;
    int texts = 0;
    for (engine::GameObject* child : contents->children()) {
        auto* t = child->get_component<engine::UiText>();
        // Children without text are skipped; the count after the loop keeps the test from passing
        // on an empty page.
        if (!t) continue;
        ++texts;
        // At this scale a font size of 22 gives 16.5 pixels and passes, while 21 gives 15.75 and
        // fails.
        EXPECT_GE(t->font_size * 0.75f, 16.0f) << child->name() << ": at 960x540 (scale 0.75)";
        const auto* rt = child->get_component<engine::RectTransform>();
        EXPECT_GE(rt->offset_min.y, -content_h) << child->name() << " ends below the page";
    }
    EXPECT_GE(texts, 16) << "a heading and a paragraph for each of the eight sections";
}

}  // namespace
