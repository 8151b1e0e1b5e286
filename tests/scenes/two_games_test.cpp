// Two engines in one process play two different games at once: a same-device
// game and a game against the computer, their script lines interleaved. Each
// game's class-level fields, state dump and installed services are its own.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/result_recording.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "platform/engine/random.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/state_dump.h"
#include "scenes/register_all_scenes.h"
#include "tests/scenes/state_hash.h"

namespace {

struct FetchSpy : results::ResultRecording {
    std::vector<results::RecordFetch> fetches;
    void FetchRecords(const results::RecordFetch& r) override { fetches.push_back(r); }
    void RecordGameEnd(const results::GameResult&) override {}
};

struct Game {
    std::unique_ptr<engine::Engine> eng;
    std::unique_ptr<engine::ScriptRunner> runner;
    std::vector<std::string> lines;
    std::size_t next = 0;
    std::shared_ptr<FetchSpy> spy = std::make_shared<FetchSpy>();

    Game(std::uint64_t seed, std::vector<std::string> script) : lines(std::move(script)) {
        engine::EngineOptions o;
        o.seed = seed;
        eng = std::make_unique<engine::Engine>(o);
        results::ResultRecording::install(*eng, spy);
        scenes::register_all_scenes(*eng);
        runner = std::make_unique<engine::ScriptRunner>(*eng, engine::ScriptOptions{});
    }
    bool done() const { return next >= lines.size(); }
    // Runs the next line of the game's script.
    void step() {
        const auto r = runner->run_line(lines[next], static_cast<int>(next + 1));
        ASSERT_TRUE(r.ok) << r.message;
        ++next;
    }
};

std::vector<std::string> whole_game_script() {
    std::ifstream in(std::string(PADLARK_SOURCE_DIR) + "/tests/scenes/full_game.script");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("dump", 0) != 0) out.push_back(line);
    return out;
}

// A seed whose scene-start toss the computer wins (it then opens by itself).
std::uint64_t seed_the_computer_wins() {
    for (std::uint64_t s = 1;; ++s)
        if (engine::Random(s).range_int(1, 3) == 2) return s;
}

}  // namespace

TEST(TwoGames, PlayAtOnceInOneProcessWithoutTouchingEachOther) {
    // Game A: the pinned same-device game, seed 1. Game B: against the computer,
    // whose toss the computer wins, so it plays by itself while A runs.
    Game a(1, whole_game_script());
    ASSERT_GT(a.lines.size(), 20u);
    std::vector<std::string> computer_game = {"pref set Player1 text Cy", "scene _PaAI_same_device_Gameplay"};
    for (int i = 0; i < 8; ++i) computer_game.push_back("wait 0.5");  // the toss
    computer_game.push_back("click OnGoButtonClick");
    for (int i = 0; i < 40; ++i) computer_game.push_back("wait 0.5");  // the computer opens
    Game b(seed_the_computer_wins(), computer_game);
    while (!a.done() || !b.done()) {
        if (!a.done()) a.step();
        if (!b.done()) b.step();
        if (::testing::Test::HasFatalFailure()) return;
    }

    // A ended exactly as when it runs alone.
    {
        engine::ActiveEngine in_a(*a.eng);
        EXPECT_EQ(a.eng->scene_name(), SceneNames::SameDevice);
        EXPECT_EQ(FrogController::move, 12);
        EXPECT_EQ(FrogController::movsOrng, 6);
        EXPECT_EQ(FrogController::movsGrn, 5);
        EXPECT_EQ(VictoryDecisionMaker::coin_toss_val, 1);
        EXPECT_EQ(FrogController_AI::move, 1) << "A never played the computer game";
        EXPECT_EQ(rules_state_hash(engine::dump_state(*a.eng)), full_game_hash);
    }
    // B's computer made its own moves in its own fields.
    {
        engine::ActiveEngine in_b(*b.eng);
        EXPECT_EQ(b.eng->scene_name(), SceneNames::VersusComputer);
        EXPECT_EQ(VictoryDecisionMaker_AI::coin_toss_val, 2);
        EXPECT_GE(FrogController_AI::move, 2) << "the computer has opened";
        EXPECT_EQ(FrogController::move, 1) << "B never played the same-device game";
        EXPECT_TRUE(VictoryDecisionMaker::player1.empty());
        EXPECT_EQ(accounts::LoginClassFields::isSaveLoadYes, false);
    }
    // Each state dump shows its own game's fields.
    const auto dump_a = engine::dump_state(*a.eng), dump_b = engine::dump_state(*b.eng);
    EXPECT_EQ(dump_a["class_fields"]["FrogController.move"], 12);
    EXPECT_FALSE(dump_a["class_fields"].contains("FrogController_AI.move"));
    EXPECT_EQ(dump_b["class_fields"]["FrogController.move"], 1);
    EXPECT_GE(dump_b["class_fields"]["FrogController_AI.move"].get<int>(), 2);
    // Each game's scene start reported to its own result recording only.
    ASSERT_EQ(a.spy->fetches.size(), 1u);
    EXPECT_EQ(a.spy->fetches[0].scene, SceneNames::SameDevice);
    ASSERT_EQ(b.spy->fetches.size(), 1u);
    EXPECT_EQ(b.spy->fetches[0].scene, SceneNames::VersusComputer);
}

TEST(TwoGames, AFieldSetInOneGameIsNotSeenInTheOther) {
    engine::Engine a, b;
    {
        engine::ActiveEngine in_a(a);
        FrogController::move = 7;
        FrogController::secondDircVal = "up";
        menu::PlayModeSelectionClassFields::isAutoSave = false;
    }
    {
        engine::ActiveEngine in_b(b);
        EXPECT_EQ(FrogController::move, 1);
        EXPECT_TRUE(FrogController::secondDircVal.empty());
        EXPECT_EQ(menu::PlayModeSelectionClassFields::isAutoSave, true);
    }
    // Outside any scope the most recently made engine is the active one.
    EXPECT_EQ(&engine::Engine::active(), &b);
    EXPECT_EQ(FrogController::move.in(a.context()), 7);
}
