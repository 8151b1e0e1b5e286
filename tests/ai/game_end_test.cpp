// The versus-computer scene around the computer: the toss texts, the game end
// with its score, texts, sounds and the tournament report, the saved game on
// quitting, and the scene's own ways (no clock, player 2 is "Computer").
#include <fstream>

#include "core/saved_game_file.h"
#include "ai/tournament_score_report.h"
#include "core/result_recording.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/random.h"
#include "tests/ai/computer_fixture.h"

namespace {

struct RecordingSpy : results::ResultRecording {
    std::vector<results::RecordFetch> fetches;
    std::vector<results::GameResult> ends;
    void FetchRecords(const results::RecordFetch& r) override { fetches.push_back(r); }
    void RecordGameEnd(const results::GameResult& r) override { ends.push_back(r); }
};

struct ReportSpy : ai::TournamentScoreReport {
    std::vector<int> scores;
    void ReportFinalScore(int score) override { scores.push_back(score); }
};

std::uint64_t seed_tossing(int coin) {
    for (std::uint64_t s = 1;; ++s) {
        engine::Random r(s);
        if (r.range_int(1, 3) == coin) return s;
    }
}

class ComputerGameEnd : public ComputerGame {
protected:
    void on_engine_made() override {
        results::ResultRecording::install(*eng, recording);
        ai::TournamentScoreReport::install(*eng, report);
    }
    // The island's last frog of `loser` colour drowns.
    void island_empties_of(const std::string& loser) {
        arrange({{"orange", 23, 16}, {"green", 24, 16}, {"orange", 20, 20}, {"green", 27, 13}});
        ASSERT_TRUE(vdm().startgame);
        frog_at(loser == "orange" ? 23 : 24, 16)->set_position(board::parking_point);
        steps(2);
    }
    std::shared_ptr<RecordingSpy> recording = std::make_shared<RecordingSpy>();
    std::shared_ptr<ReportSpy> report = std::make_shared<ReportSpy>();
};

}  // namespace

TEST_F(ComputerGameEnd, TossTextsNameTheComputer) {
    struct Case {
        int coin;
        const char *winner, *orange, *green;
    };
    for (const Case c : {Case{1, "Ann wins toss", "Ann holds Orange ", "Computer holds Green"},
                         Case{2, "Computer wins toss", "Computer holds Orange", "Ann holds Green "}}) {
        SCOPED_TRACE(c.coin);
        start(seed_tossing(c.coin), false, "Ann");
        steps(1);
        ASSERT_EQ(VictoryDecisionMaker_AI::coin_toss_val, c.coin);
        EXPECT_EQ(text_of("Tosswinnertext"), c.winner);
        EXPECT_EQ(text_of("Orangeholder"), c.orange);
        EXPECT_EQ(text_of("Greenholder"), c.green);
        EXPECT_EQ(text_of("player2name"), "Computer");
        // The computer's list holds its colour, all 24.
        EXPECT_EQ(fc().AI_frogs_List.size(), 24u);
        EXPECT_EQ(fc().AI_frogs_List[0]->tag(), c.coin == 1 ? "green" : "orange");
        ASSERT_FALSE(recording->fetches.empty());
        EXPECT_EQ(recording->fetches.back().key, "nameAI");
    }
}

TEST_F(ComputerGameEnd, HumanWinWithTwelveGreenMoves) {
    eng->prefs().set_text(PrefKeys::Player1, "Ann");
    eng->prefs().set_int(PrefKeys::SoundVal, 1);
    eng->reload_scene();
    begin(2);  // the human holds green
    FrogController_AI::movsGrn = 12;
    island_empties_of("orange");
    EXPECT_TRUE(vdm().is_game_finished);
    EXPECT_TRUE(vdm().hasPlayerWon);
    EXPECT_EQ(text_of("vic_text"), "Ann Won");
    EXPECT_EQ(text_of("movetextVal"), "13");
    EXPECT_EQ(vdm().final_score, 87);
    ASSERT_EQ(recording->ends.size(), 1u);
    EXPECT_EQ(recording->ends[0].W, 1);
    EXPECT_EQ(recording->ends[0].M, 12);
    // The panel one second later, with the kudos and the winning sound.
    EXPECT_FALSE(shown("VictoryPanel"));
    EXPECT_EQ(eng->prefs().get_int("AnngamecompleteAI", -1), 0);
    seconds(1.05);
    EXPECT_TRUE(shown("VictoryPanel"));
    EXPECT_TRUE(shown("KudosImage"));
    EXPECT_FALSE(shown("GreatTryText"));
    EXPECT_EQ(eng->prefs().get_int("AnngamecompleteAI", -1), 1);
    EXPECT_TRUE(vdm().GameWonAud->is_playing());
    // Declared once, however long the island stays empty.
    seconds(2);
    EXPECT_EQ(recording->ends.size(), 1u);
    // Not a tournament match: no report.
    seconds(10);
    EXPECT_TRUE(report->scores.empty());
}

TEST_F(ComputerGameEnd, ComputerWinShowsTheGreatTryAndReportsTheTournamentScore) {
    eng->prefs().set_int(PrefKeys::SoundVal, 1);
    eng->prefs().set_text(PrefKeys::buttonclick, Routes::TournamentPlay);
    eng->reload_scene();
    begin(1);  // the computer holds green
    FrogController_AI::movsGrn = 7;
    island_empties_of("orange");
    EXPECT_FALSE(vdm().hasPlayerWon);
    EXPECT_EQ(text_of("vic_text"), "Computer Won");
    EXPECT_EQ(vdm().final_score, 8);
    seconds(1.05);
    EXPECT_TRUE(shown("GreatTryText"));
    EXPECT_FALSE(shown("KudosImage"));
    EXPECT_TRUE(vdm().GameLostAud->is_playing());
    EXPECT_FALSE(vdm().GameWonAud->is_playing());
    // The computer stops once the game is decided.
    FrogController_AI::move = 2;  // the computer's colour to move
    FrogController_AI::isUserPlayed = true;
    const int move = FrogController_AI::move;
    seconds(9.8);
    EXPECT_TRUE(report->scores.empty());
    EXPECT_EQ(FrogController_AI::move, move);
    seconds(0.3);
    ASSERT_EQ(report->scores.size(), 1u);
    EXPECT_EQ(report->scores[0], 8);
}

namespace {

struct NoMoveCase {
    const char* name;
    int coin;   // 1: the human holds orange
    int move;   // the boxed-in colour's move
    bool human_boxed_in;
    friend void PrintTo(const NoMoveCase& c, std::ostream* os) { *os << c.name; }
};

class NoMoveLeft : public ComputerGameEnd, public ::testing::WithParamInterface<NoMoveCase> {};

}  // namespace

// The side to move whose frogs can neither slide nor jump loses at once; the
// victory panel says why.
TEST_P(NoMoveLeft, TheSideThatCannotMoveLoses) {
    const NoMoveCase& c = GetParam();
    eng->prefs().set_text(PrefKeys::Player1, "Ann");
    eng->reload_scene();
    begin(c.coin);
    const std::string boxed = c.human_boxed_in ? human_colour() : computer_colour();
    const std::string other = boxed == "orange" ? "green" : "orange";
    FrogController_AI::move = c.move + 1;  // the other side's move while the board is laid out
    if (c.move == 2) {
        // Move 2 must reverse the first move, a slide to the right: the corner
        // frog could only slide down.
        fc().bool_moveright = true;
        arrange({{boxed, 20, 20}, {other, 27, 13}});
    } else {
        // The corner frog: edges above and left, two frogs deep to the right and below.
        arrange({{boxed, 20, 20}, {other, 21, 20}, {other, 22, 20}, {other, 20, 19}, {other, 20, 18}});
    }
    FrogController_AI::movsOrng = FrogController_AI::movsGrn = 9;
    ASSERT_FALSE(vdm().is_game_finished);
    computer_turn_at(c.move);  // for the human's turn this only sets the move counter
    FrogController_AI::isUserPlayed = !c.human_boxed_in;
    steps(2);
    ASSERT_TRUE(vdm().is_game_finished);
    EXPECT_EQ(vdm().lost_without_move, boxed);
    EXPECT_EQ(vdm().hasPlayerWon, !c.human_boxed_in);
    EXPECT_EQ(text_of("vic_text"), c.human_boxed_in ? "Computer Won" : "Ann Won");
    EXPECT_EQ(text_of("NoMoveText"), c.human_boxed_in ? "Ann has no move left" : "Computer has no move left");
    EXPECT_EQ(vdm().final_score, VictoryDecisionMaker_AI::score_for(!c.human_boxed_in, 9));
    ASSERT_EQ(recording->ends.size(), 1u);
    EXPECT_EQ(recording->ends[0].W, c.human_boxed_in ? 2 : 1);
    seconds(1.05);
    EXPECT_TRUE(shown("VictoryPanel"));
    EXPECT_TRUE(shown("NoMoveText"));
    EXPECT_EQ(shown("KudosImage"), !c.human_boxed_in);
    // Nothing moves after the end, and it is declared once.
    seconds(5);
    EXPECT_EQ(FrogController_AI::move, c.move);
    EXPECT_EQ(recording->ends.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, NoMoveLeft,
                         ::testing::Values(NoMoveCase{"ComputerHoldingGreen", 1, 22, false},
                                           NoMoveCase{"ComputerHoldingOrange", 2, 23, false},
                                           NoMoveCase{"HumanHoldingOrange", 1, 21, true},
                                           NoMoveCase{"HumanHoldingGreenAtMoveTwo", 2, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComputerGameEnd, AnIslandWinLeavesTheNoMoveLineHidden) {
    begin(1);
    island_empties_of("green");
    ASSERT_TRUE(vdm().is_game_finished);
    EXPECT_TRUE(vdm().lost_without_move.empty());
    seconds(1.05);
    EXPECT_TRUE(shown("VictoryPanel"));
    EXPECT_FALSE(shown("NoMoveText"));
}

TEST(VersusComputerScore, NinetyNineMinusOrPlusOne) {
    struct Case {
        bool won;
        int M, score;
    };
    for (const Case c : {Case{true, 12, 87}, Case{true, 0, 99}, Case{false, 12, 13}, Case{false, 0, 1}})
        EXPECT_EQ(VictoryDecisionMaker_AI::score_for(c.won, c.M), c.score) << c.won << " " << c.M;
}

TEST_F(ComputerGameEnd, QuittingAlwaysSavesTheVersusComputerFile) {
    start(5, /*with_profile=*/true, "Ann");
    begin(1);
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    const int before = SaveLoadManager_AI::saves_requested;
    click("QuitGamePlyr1Click");
    click("QuitCurrentGamePlyr1Click");
    EXPECT_EQ(SaveLoadManager_AI::saves_requested, before + 1);
    saved_game::flush();  // saves are written in the background
    EXPECT_TRUE(std::filesystem::exists(SaveLoadManager_AI::last_path.get()));
    EXPECT_EQ(std::filesystem::path(SaveLoadManager_AI::last_path.get()).filename(), "AnnAI");
}

TEST_F(ComputerGameEnd, AResumedGameGivesTheComputerItsFrogsStillInPlay) {
    start(5, /*with_profile=*/true, "Ann");
    begin(1);
    // A human capture, then the game saved and left.
    arrange({{"orange", 20, 14}, {"green", 21, 14}, {"green", 27, 20}, {"green", 25, 13}});
    FrogController_AI::move = 5;
    tap(20, 14, 1);
    tap(22, 14);
    click("On_Go_ButtonClickP1");
    seconds(3);
    ASSERT_EQ(fc().AI_frogs_List.size(), 2u);
    fc().Save();
    // Resume it.
    menu::PlayModeSelectionClassFields::filestream = SaveLoadManager_AI::last_path;
    accounts::LoginClassFields::isSaveLoadYes = true;
    eng->reload_scene();
    steps(2);
    EXPECT_EQ(fc().AI_frogs_List.size(), 2u);
    for (auto* f : fc().AI_frogs_List) EXPECT_NE(f->position().x, 40);
    EXPECT_EQ(FrogController_AI::move, 6);
    seconds(0.2);
    EXPECT_EQ(VictoryDecisionMaker_AI::player1, "orange");
    // It was saved in the computer's turn: the computer carries on by itself.
    seconds(4);
    EXPECT_EQ(FrogController_AI::move, 7);
}

TEST_F(ComputerGameEnd, NoTurnClockAndPlayerTwoIsTheComputer) {
    begin(1);
    seconds(70);  // longer than a turn of the same-device game
    EXPECT_EQ(FrogController_AI::move, 1);
    EXPECT_FALSE(shown("TurnSwitchPopup"));
    EXPECT_FALSE(shown("player1Timer"));
    EXPECT_EQ(text_of("player2name"), "Computer");
}
