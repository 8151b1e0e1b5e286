// The island contest and the game end: counting, the winner in each case, the
// result hand-over, the victory panel 2 s later with the game time.
#include "core/result_recording.h"
#include "tests/scenes/game_fixture.h"

namespace {

// Keeps a copy of each call's argument in arrival order, so a test can check how many calls were
// made as well as what they carried.
class RecordingSpy : public results::ResultRecording {
public:
    std::vector<results::RecordFetch> fetches;
    std::vector<results::GameResult> results;
    void FetchRecords(const results::RecordFetch& r) override { fetches.push_back(r); }
    void RecordGameEnd(const results::GameResult& r) override { results.push_back(r); }
};

class Victory : public SameDeviceGame {
protected:
    // The spy has to be on the engine before the scene starts, because the records are fetched at
    // scene start and a later install would miss that call. The fixture holds its own shared
    // reference so tests can read the spy afterwards.
    void on_engine_made() override { results::ResultRecording::install(*eng, spy); }
    std::shared_ptr<RecordingSpy> spy = std::make_shared<RecordingSpy>();
};

}  // namespace

// One colour on the island is not enough: startgame stays false at 1 orange and 0 green, since a
// check for a missing colour would otherwise end the game at the opening move. It turns true once
// both counts are 1.
TEST_F(Victory, TheContestBeginsWhenTheSecondFrogReachesTheIsland) {
    begin(1);
    tap(21, 18);
    tap(22, 18);
    seconds(1.2);
    EXPECT_EQ(VictoryDecisionMaker::orange_inside_island, 1);
    EXPECT_FALSE(vdm().startgame);
    tap(26, 18);
    tap(25, 18);
    seconds(1.2);
    EXPECT_EQ(VictoryDecisionMaker::green_inside_island, 1);
    EXPECT_TRUE(vdm().startgame);
    EXPECT_TRUE(spy->results.empty());
    EXPECT_EQ(text_of("vic_text"), "");
}

TEST_F(Victory, CapturingTheOnlyOrangeOnTheIslandWinsForGreen) {
    eng->prefs().set_text("Player2", "Bea");
    begin(1);  // player 2 holds green
    arrange({{"orange", 23, 16}, {"green", 23, 17}, {"orange", 20, 13}, {"green", 27, 13}});
    ASSERT_TRUE(vdm().startgame);
    // Even moves belong to green, and jumps are not launched before move 3, so 4 is the earliest
    // move on which this capture can run.
    FrogController::move = 4;
    FrogController::movsGrn = 5;
    // Green at (23, 17) jumps the orange at (23, 16) and lands on (23, 15). The second tap merely
    // picks the pad; the button of player 2, who holds green, launches the jump.
    tap(23, 17);
    tap(23, 15);
    click("On_Go_ButtonClickP2");
    int frames_to_win = 0;
    // Stops on the first step that shows a winner, so the waits below are measured from the
    // declaration. The limit of 200 steps, 4 s of game time, keeps a missing win from hanging the
    // test.
    while (text_of("vic_text").empty() && frames_to_win < 200) {
        steps(1);
        ++frames_to_win;
    }
    EXPECT_EQ(text_of("vic_text"), "Bea Won");
    EXPECT_EQ(VictoryDecisionMaker::orange_inside_island, 0);
    EXPECT_EQ(text_of("movetextVal"), "7");  // 5 moves before and the capturing one, plus 1
    EXPECT_FALSE(shown("VictoryPanel"));
    ASSERT_EQ(spy->results.size(), 1u);
    EXPECT_EQ(spy->results[0].W, 2);
    EXPECT_EQ(spy->results[0].L, 1);
    // The result carries the plain count, 5 + 1 = 6, while the panel text shows one more.
    EXPECT_EQ(spy->results[0].M, 6);
    EXPECT_FALSE(VictoryDecisionMaker::player1won);
    // 1.9 s and then 0.2 s more bracket the 2 s delay: still hidden at 1.9 s, shown by 2.1 s.
    seconds(1.9);
    EXPECT_FALSE(shown("VictoryPanel"));
    seconds(0.2);
    EXPECT_TRUE(shown("VictoryPanel"));
    // Declared once: more frames change nothing.
    seconds(3);
    EXPECT_EQ(spy->results.size(), 1u);
}

TEST_F(Victory, SlidingOrangesOnlyIslandFrogOffLosesAtOnce) {
    begin(2);  // player 1 holds green
    arrange({{"orange", 22, 16}, {"green", 24, 16}, {"green", 27, 13}});
    FrogController::move = 3;
    // A slide starts on the second tap, with no launch button. It takes orange's island count from
    // 1 to 0 without a capture, and green still has (24, 16).
    tap(22, 16);
    tap(21, 16);
    seconds(1);
    EXPECT_EQ(text_of("vic_text"), "Player1 Won");
    EXPECT_TRUE(VictoryDecisionMaker::player1won);
    ASSERT_EQ(spy->results.size(), 1u);
    EXPECT_EQ(spy->results[0].W, 1);
    EXPECT_EQ(spy->results[0].winner_colour, "green");
}

namespace {
// With coin 1 player 1 holds orange and player 2 green; coin 2 swaps them. An empty winner means
// that nothing may be declared.
struct EndCase {
    int coin;
    int orange, green;  // island counts at the check
    const char* winner;
};
class GameEnd : public Victory, public ::testing::WithParamInterface<EndCase> {};
}  // namespace

TEST_P(GameEnd, TheColourWithNoIslandFrogLoses) {
    const auto& c = GetParam();
    begin(c.coin);
    vdm().startgame = true;
    // The counts are written directly instead of playing moves, which makes it possible to have
    // both colours at 0 in a single check.
    VictoryDecisionMaker::orange_inside_island = c.orange;
    VictoryDecisionMaker::green_inside_island = c.green;
    eng->run_frame(step_ticks);
    EXPECT_EQ(text_of("vic_text"), c.winner);
    // The contest ends with the declaration and only then.
    EXPECT_EQ(vdm().startgame, c.winner[0] == '\0');
    EXPECT_EQ(spy->results.size(), c.winner[0] ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, GameEnd,
                         ::testing::Values(EndCase{1, 0, 2, "Player2 Won"},  // green held by player 2
                                           EndCase{1, 2, 0, "Player1 Won"},
                                           EndCase{2, 0, 1, "Player1 Won"},
                                           EndCase{2, 1, 0, "Player2 Won"},
                                           // Both gone before one check: the holder of green wins.
                                           EndCase{1, 0, 0, "Player2 Won"},
                                           EndCase{2, 0, 0, "Player1 Won"},
                                           EndCase{1, 1, 1, ""}));

TEST_F(Victory, TheWinnersColourMovesAreHandedOver) {
    begin(2);  // player 1 holds green
    FrogController::movsGrn = 12;
    FrogController::movsOrng = 13;
    vdm().startgame = true;
    VictoryDecisionMaker::orange_inside_island = 0;
    VictoryDecisionMaker::green_inside_island = 3;
    eng->run_frame(step_ticks);
    EXPECT_EQ(text_of("movetextVal"), "13");
    ASSERT_EQ(spy->results.size(), 1u);
    EXPECT_EQ(spy->results[0].W, 1);
    EXPECT_EQ(spy->results[0].L, 2);
    // M follows the winner's colour: green's 12, not orange's 13.
    EXPECT_EQ(spy->results[0].M, 12);
    EXPECT_EQ(spy->results[0].scene, "_PaP_same_device_Gameplay");
    EXPECT_EQ(spy->results[0].badgestextVal, object("badgestextVal")->get_component<engine::UiText>());
    // The records were fetched once, at scene start, by "name".
    ASSERT_EQ(spy->fetches.size(), 1u);
    EXPECT_EQ(spy->fetches[0].key, "name");
}

TEST_F(Victory, ThePanelShowsTheGameTimeAndMarksTheGameFinished) {
    eng->prefs().set_text("Player1", "Ann");
    steps(1);
    // The default of -1 tells a stored 0 from a missing key. The key is player 1's name followed
    // by "gamecomplete", so the name must be set before this first step.
    EXPECT_EQ(eng->prefs().get_int("Anngamecomplete", -1), 0);
    set_coin(1);
    // Closing the toss panel and calling the Go handler by hand skips the toss wait, which would
    // otherwise add to the game time checked below.
    object("TossPanel")->set_active(false);
    vdm().OnGoButtonClick();
    fc().targetTime = 1000;  // no turn times out (its pop-up would freeze game time)
    seconds(90);
    vdm().startgame = true;
    VictoryDecisionMaker::green_inside_island = 0;
    VictoryDecisionMaker::orange_inside_island = 1;
    eng->run_frame(step_ticks);
    seconds(2.1);
    EXPECT_TRUE(shown("VictoryPanel"));
    // 90 s of play plus the 2 s before the panel opens make 92 s, or 1 minute and 32 seconds; the
    // few extra steps add only hundredths.
    EXPECT_EQ(text_of("timerText"), "01 : 32");
    EXPECT_EQ(eng->prefs().get_int("loadlastgame", 0), 2);
    EXPECT_EQ(eng->prefs().get_int("Anngamecomplete", 0), 1);
}

TEST(VictoryTimeText, WholeMinutesAndRemainingWholeSeconds) {
    struct Case {
        float t;
        const char* text;
    };
    // Seconds are cut, not rounded, so 59.99 gives 59 rather than 60. Minutes run on past 59
    // without an hours part: 3600 / 60 = 60.
    for (Case c : {Case{90, "01 : 30"}, Case{125, "02 : 05"}, Case{0, "00 : 00"}, Case{59.99f, "00 : 59"},
                   Case{3600, "60 : 00"}})
        EXPECT_EQ(VictoryDecisionMakerBase::time_text(c.t), c.text) << c.t;
}

namespace {
struct SoundCase {
    int sound_val;  // -1: preference absent
    int plays;
};
class VictorySound : public Victory, public ::testing::WithParamInterface<SoundCase> {};
}  // namespace

TEST_P(VictorySound, PlaysOnlyWhenSoundIsSwitchedOn) {
    const auto& c = GetParam();
    if (c.sound_val >= 0) eng->prefs().set_int("SoundVal", c.sound_val);
    begin(1);
    vdm().startgame = true;
    VictoryDecisionMaker::green_inside_island = 0;
    VictoryDecisionMaker::orange_inside_island = 1;
    // Runs past the 2 s delay, as the victory sound comes with the panel and not with the
    // declaration.
    seconds(2.1);
    EXPECT_EQ(object("gameWonSound")->get_component<engine::AudioSource>()->play_count(), c.plays);
}

INSTANTIATE_TEST_SUITE_P(Prefs, VictorySound,
                         // Absent is muted, as everywhere in a gameplay scene.
                         ::testing::Values(SoundCase{0, 0}, SoundCase{1, 1}, SoundCase{-1, 0}));

TEST_F(Victory, NewGameFromTheVictoryPanelReloadsAFreshBoard) {
    begin(1);
    // A value no fresh game has, so reading 1 after the restart shows that the class-level field
    // was reset along with the scene.
    FrogController::move = 9;
    vdm().startgame = true;
    VictoryDecisionMaker::green_inside_island = 0;
    VictoryDecisionMaker::orange_inside_island = 1;
    seconds(2.1);
    ASSERT_TRUE(shown("VictoryPanel"));
    click("Restart");
    steps(1);
    EXPECT_EQ(FrogController::move, 1);
    EXPECT_FALSE(shown("VictoryPanel"));
    EXPECT_TRUE(shown("TossPanel"));
    // One fetch for each scene start: the first load and the restart. The spy stays installed on
    // the engine across the reload.
    EXPECT_EQ(spy->fetches.size(), 2u);
}
