// Turn flow: the toss, the opening rule, the clock, the time-up hand-over and
// the turn indicator.
#include "tests/scenes/game_fixture.h"

namespace {

// First move from the island's edge onto the island, then a green frog's second move.
struct OpeningCase {
    const char* name;
    int ox, oy, otx, oty;  // orange's first slide
    const char* direction;
    int gx, gy;            // the green frog that answers
    int wrong_x, wrong_y;  // an adjacent empty pad in the wrong direction (0: none)
    int right_x, right_y;  // the pad in the required direction
    const char* warning;
    friend void PrintTo(const OpeningCase& c, std::ostream* os) { *os << c.name; }
};

class OpeningRule : public SameDeviceGame, public ::testing::WithParamInterface<OpeningCase> {};

}  // namespace

TEST_P(OpeningRule, TheSecondMoveMustReverseTheFirst) {
    const auto& c = GetParam();
    begin();
    // Make room for the answering frog's moves around the island edge.
    tap(c.ox, c.oy);
    tap(c.otx, c.oty);
    EXPECT_EQ(FrogController::secondDircVal, c.direction);
    seconds(1.2);
    ASSERT_EQ(frog_at(c.otx, c.oty)->tag(), "orange");
    ASSERT_EQ(FrogController::move, 2);
    ASSERT_EQ(frog_at(c.gx, c.gy)->tag(), "green");
    if (c.wrong_x) {
        tap(c.gx, c.gy);
        tap(c.wrong_x, c.wrong_y);
        EXPECT_TRUE(shown("WarningPanel"));
        EXPECT_EQ(text_of("warningText"), c.warning);
        click("OnWarningOkClick");
        EXPECT_EQ(FrogController::move, 2);
    }
    tap(c.gx, c.gy);
    tap(c.right_x, c.right_y);
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_EQ(FrogController::move, 3);
    seconds(1.2);
    EXPECT_EQ(frog_at(c.right_x, c.right_y)->tag(), "green");
}

INSTANTIATE_TEST_SUITE_P(
    Directions, OpeningRule,
    ::testing::Values(
        // Up from (23, 14) onto (23, 15); green answers downwards from (23, 19) to (23, 18).
        OpeningCase{"Up", 23, 14, 23, 15, "up", 23, 19, 0, 0, 23, 18, "For second move, move frog in downward direction"},
        // Right from (21, 18); green answers leftwards from (26, 18) to (25, 18), not down.
        OpeningCase{"Right", 21, 18, 22, 18, "right", 26, 18, 0, 0, 25, 18, "For second move, move frog in left direction"},
        // Down from (22, 19); green answers upwards from (24, 14).
        OpeningCase{"Down", 22, 19, 22, 18, "down", 24, 14, 0, 0, 24, 15, "For second move, move frog in upward direction"},
        // Left from (26, 17); green answers rightwards from (21, 17).
        OpeningCase{"Left", 26, 17, 25, 17, "left", 21, 17, 0, 0, 22, 17, "For second move, move frog in right direction"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SameDeviceGame, SecondMoveInTheWrongDirectionWarns) {
    begin();
    // First move up: (23, 14) -> (23, 15).
    tap(23, 14);
    tap(23, 15);
    seconds(1.2);
    ASSERT_EQ(FrogController::move, 2);
    // Green (22, 14) is beside the empty (23, 14) and below the island pad (22, 15).
    struct Try {
        int x, y;
    };
    for (Try t : {Try{22, 15}, Try{23, 14}}) {
        tap(22, 14);
        tap(t.x, t.y);
        EXPECT_TRUE(shown("WarningPanel")) << t.x << "," << t.y;
        EXPECT_EQ(text_of("warningText"), "For second move, move frog in downward direction");
        click("OnWarningOkClick");
    }
    EXPECT_EQ(FrogController::move, 2);
    EXPECT_EQ(frog_at(22, 14)->tag(), "green");
}

TEST_F(SameDeviceGame, OpeningMovesAreSlidesOnlyAndDiagonalsWarnEvenWithPickedPads) {
    begin();
    arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 22, 16}, {"green", 27, 20}});
    tap(20, 15);
    tap(22, 15);  // a jump step: picked, but not launched before move 3
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    click("On_Go_ButtonClickP1");
    steps(2);
    EXPECT_FALSE(fc().isFrogJumping);
    EXPECT_EQ(frog_at(20, 15)->tag(), "orange");
    tap(21, 16);
    EXPECT_TRUE(shown("WarningPanel"));
    EXPECT_EQ(text_of("warningText"), "Frog cannot be moved diagonally");
}

TEST_F(SameDeviceGame, ClockShowsTheWholeSecondsOfTheActivePlayerOnly) {
    begin(1);
    steps(1);
    EXPECT_EQ(text_of("player1Timer"), "00:59");
    EXPECT_EQ(text_of("player2Timer"), "");
    steps(49);  // 59.0 s left
    EXPECT_EQ(text_of("player1Timer"), "00:58");
    // A slide hands the turn over at its start: player 2's clock starts at once.
    tap(21, 18);
    tap(22, 18);
    EXPECT_EQ(FrogController::move, 2);
    steps(1);
    EXPECT_EQ(text_of("player2Timer"), "00:59");
    EXPECT_EQ(text_of("player1Timer"), "");
}

TEST_F(SameDeviceGame, WithCoinTwoOrangeIsPlayerTwoAndMovesFirst) {
    begin(2);
    steps(1);
    EXPECT_EQ(text_of("player2Timer"), "00:59");
    EXPECT_EQ(text_of("player1Timer"), "");
    EXPECT_TRUE(object("On_Go_ButtonClickP2")->get_component<engine::UiButton>()->interactable);
    EXPECT_FALSE(object("On_Go_ButtonClickP1")->get_component<engine::UiButton>()->interactable);
    tap(21, 18);
    EXPECT_EQ(fc().selectedObject, frog_at(21, 18));
}

TEST_F(SameDeviceGame, ATimedOutTurnPassesWithAFrozenPopUp) {
    eng->prefs().set_text("Player2", "Bea");
    begin(1);
    steps(2990);  // 0.2 s left
    EXPECT_EQ(FrogController::move, 1);
    EXPECT_EQ(text_of("player1Timer"), "00:00");
    steps(50);    // -0.8 s: blank, and too late to select
    EXPECT_EQ(text_of("player1Timer"), "");
    tap(21, 18);
    EXPECT_EQ(fc().selectedObject, nullptr);
    int more = 0;
    while (FrogController::move == 1 && more < 100) {
        steps(1);
        ++more;
    }
    // 62 s after the turn began: 60 on the clock and a 2-second grace.
    EXPECT_NEAR(2990 + 50 + 2 + more, 3100, 1);
    EXPECT_EQ(FrogController::move, 2);
    EXPECT_EQ(FrogController::movsOrng, 1);
    EXPECT_TRUE(shown("TurnSwitchPopup"));
    EXPECT_EQ(text_of("TurnSwitchText"), "Time's up. Bea is now the current player");
    EXPECT_EQ(eng->time().time_scale(), 0.0f);
    const auto step_count = eng->time().physics_step_count();
    eng->run_for(1.9, step_ticks);
    EXPECT_EQ(eng->time().physics_step_count(), step_count);
    EXPECT_TRUE(shown("TurnSwitchPopup"));
    eng->run_for(0.2, step_ticks);
    EXPECT_FALSE(shown("TurnSwitchPopup"));
    EXPECT_EQ(eng->time().time_scale(), 1.0f);
    steps(1);
    EXPECT_EQ(text_of("player2Timer"), "00:59");
}

TEST_F(SameDeviceGame, NoTimeUpWhileAFrogIsMoving) {
    begin();
    tap(21, 18);
    tap(22, 18);  // move 2 now, and the frog slides for about 0.7 s
    fc().targetTime = -1.99f;
    steps(5);
    EXPECT_EQ(FrogController::move, 2);
    seconds(1);
    EXPECT_EQ(FrogController::move, 3);
}

TEST_F(SameDeviceGame, TheTurnIndicatorSwapsLogoAlphasAndNameColours) {
    begin(1);
    // The toss has enabled player 1's orange logo and player 2's green one.
    steps(1);
    auto alpha = [&](const char* n) { return object(n)->get_component<engine::UiImage>()->color.a; };
    auto colour = [&](const char* n) { return object(n)->get_component<engine::UiText>()->color; };
    auto* logos = object("FrogLogoColorAlphaBehaviour")->get_component<FrogLogoColorAlphaBehaviour>();
    logos->AssignFrogLogoImage();
    steps(1);
    const auto* p1 = logos->player1FrogLogo;
    const auto* p2 = logos->player2FrogLogo;
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->color.a, 1.0f);
    EXPECT_EQ(p2->color.a, 0.6f);
    EXPECT_EQ(colour("player1name"), (engine::Color{1, 1, 1, 1}));
    EXPECT_EQ(colour("player2name"), (engine::Color{0.5f, 0.5f, 0.5f, 1}));
    FrogController::move = 2;
    steps(1);
    EXPECT_EQ(p1->color.a, 0.6f);
    EXPECT_EQ(p2->color.a, 1.0f);
    EXPECT_EQ(colour("player2name"), (engine::Color{1, 1, 1, 1}));
    EXPECT_EQ(object("player2name")->get_component<engine::Animator>()->get_integer("Playername"), 1);
    EXPECT_EQ(object("player1name")->get_component<engine::Animator>()->get_integer("Playername"), 0);
    (void)alpha;
}

namespace {
struct TossCase {
    int coin;
    const char* winner;
    const char* orange;
    const char* green;
    const char* p1_logo;
    const char* p2_logo;
};
class Toss : public SameDeviceGame, public ::testing::WithParamInterface<TossCase> {};
}  // namespace

TEST_P(Toss, TheTossNamesTheWinnerAndTheColours) {
    const auto& c = GetParam();
    // Find a seed whose toss gives the wanted coin.
    for (std::uint64_t seed = 1; seed < 50; ++seed) {
        start(seed);
        eng->prefs().set_text("Player1", "Ann");
        eng->prefs().set_text("Player2", "Bob");
        eng->prefs().set_int("SoundVal", 1);  // the toss sound is heard
        steps(1);
        if (VictoryDecisionMaker::coin_toss_val == c.coin) break;
    }
    ASSERT_EQ(VictoryDecisionMaker::coin_toss_val, c.coin);
    EXPECT_TRUE(shown("TossPanel"));
    EXPECT_FALSE(shown("OnGoButtonClick"));
    EXPECT_EQ(text_of("Tosswinnertext"), c.winner);
    EXPECT_EQ(text_of("Orangeholder"), c.orange);
    EXPECT_EQ(text_of("Greenholder"), c.green);
    EXPECT_TRUE(object(c.p1_logo)->get_component<engine::UiImage>()->enabled());
    EXPECT_TRUE(object(c.p2_logo)->get_component<engine::UiImage>()->enabled());
    // The toss panel's texts and Go button appear 3.7 s after the start, with the toss sound.
    auto* toss_sound = object("coinTossSound")->get_component<engine::AudioSource>();
    seconds(3.6);
    EXPECT_FALSE(shown("OnGoButtonClick"));
    EXPECT_EQ(toss_sound->play_count(), 0);
    seconds(0.15);
    EXPECT_TRUE(shown("OnGoButtonClick"));
    EXPECT_EQ(toss_sound->play_count(), 1);
    // The clock stands still until Go.
    EXPECT_EQ(fc().targetTime, 60.0f);
    click("OnGoButtonClick");
    EXPECT_FALSE(shown("TossPanel"));
    steps(1);
    EXPECT_LT(fc().targetTime, 60.0f);
}

INSTANTIATE_TEST_SUITE_P(Coins, Toss,
                         ::testing::Values(TossCase{1, "Ann wins toss", "Ann holds Orange ", "Bob holds Green",
                                                    "orangeFrogP1", "greenFrogP2"},
                                           TossCase{2, "Bob wins toss", "Bob holds Orange", "Ann holds Green ",
                                                    "greenFrogP1", "orangeFrogP2"}));

TEST_F(SameDeviceGame, AFirstLaunchShowsTheDefaultNameInTheToss) {
    for (std::uint64_t seed = 1; seed < 50; ++seed) {
        start(seed);
        steps(1);
        if (VictoryDecisionMaker::coin_toss_val == 1) break;
    }
    EXPECT_EQ(text_of("Tosswinnertext"), "Player1 wins toss");
}

TEST_F(SameDeviceGame, QuittingDuringTheTimeUpPopUpDoesNotFreezeTheMenu) {
    begin(1);
    fc().targetTime = -1.99f;
    steps(1);
    ASSERT_TRUE(shown("TurnSwitchPopup"));
    ASSERT_EQ(eng->time().time_scale(), 0.0f);
    click("QuitGamePlyr1Click");
    click("QuitCurrentGamePlyr1Click");
    eng->run_frame(step_ticks);
    EXPECT_EQ(eng->scene_name(), "_PlayingMode");
    EXPECT_EQ(eng->time().time_scale(), 1.0f);
}
