#pragma once
// A same-device game with a profile folder, so saves reach the disk, and the
// way a player leaves it and comes back: quit to the menu, relaunch the app,
// answer yes to the resume question.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/canvas_texts.h"
#include "core/lives_routine.h"
#include "core/record_lookup.h"
#include "core/saved_game_file.h"
#include "platform/serial/binary_record_file.h"
#include "tests/scenes/game_fixture.h"

struct FrogState {
    engine::Vec3 position;
    int pose;
    bool operator==(const FrogState&) const = default;
};

struct SavedState {
    std::vector<FrogState> green, orange;
    int move = 0, green_inside = 0, orange_inside = 0, coin = 0;
    std::string player1, player2, first_direction;
    bool operator==(const SavedState&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const SavedState& s) {
    os << "move " << s.move << " island o" << s.orange_inside << " g" << s.green_inside << " coin " << s.coin << " "
       << s.player1 << "/" << s.player2 << " dir '" << s.first_direction << "'";
    return os;
}

class SavedGameTest : public SameDeviceGame {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("padlark-saved-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        launch(SceneNames::SameDevice);
    }
    void TearDown() override {
        eng.reset();
        saved_game::flush();
        std::filesystem::remove_all(dir);
    }

    // A fresh process on the same profile: every class-level field starts anew.
    void launch(std::string_view first_scene, std::uint64_t seed = 7) {
        eng.reset();
        engine::EngineOptions o;
        o.seed = seed;
        o.profile_dir = dir.string();
        // A new engine is a new game: its class-level fields start afresh, as in a new process.
        eng = std::make_unique<engine::Engine>(o);
        menu::PlayModeSelectionClassFields::isAutoSave = true;
        on_engine_made();
        scenes::register_all_scenes(*eng);
        eng->prefs().set_text("Player1", "Ann");
        eng->prefs().set_text("Player2", "Bob");
        eng->load_scene(first_scene);
    }

    // Saves are written in the background: the file is looked at once they are on disk.
    std::string file() const {
        saved_game::flush();
        return (dir / "Ann").string();
    }
    bool saved() const { return std::filesystem::exists(file()); }
    void forget_save() { std::filesystem::remove(file()); }
    // The raw entries of the file (null entries as nullopt).
    saved_game::SavedEntries entries() const {
        const auto r = serial::read_record(file(), "GameData");
        return r.record ? r.record->fields : saved_game::SavedEntries{};
    }

    SavedState snapshot() {
        SavedState s;
        for (auto* f : scene().find_all_with_tag("green")) s.green.push_back({f->position(), pose(f)});
        for (auto* f : scene().find_all_with_tag("orange")) s.orange.push_back({f->position(), pose(f)});
        s.move = FrogController::move;
        s.green_inside = VictoryDecisionMaker::green_inside_island;
        s.orange_inside = VictoryDecisionMaker::orange_inside_island;
        s.coin = VictoryDecisionMaker::coin_toss_val;
        s.player1 = VictoryDecisionMaker::player1;
        s.player2 = VictoryDecisionMaker::player2;
        s.first_direction = FrogController::secondDircVal;
        return s;
    }

    // Player 1 quits through his quit panel; the menu scene follows.
    void quit_as_player1() {
        click("QuitGamePlyr1Click");
        click("QuitCurrentGamePlyr1Click");
        eng->run_frames(2, step_ticks);
        ASSERT_EQ(eng->scene_name(), SceneNames::PlayingMode);
    }

    // The app starts again in the menu; the same-device button asks the resume
    // question and the player answers yes. `restored` is the board right after
    // the physics step that placed the frogs (the idle animation changes pose
    // codes soon after); the call returns once the victory state is back too.
    void relaunch_and_resume(SavedState* restored = nullptr) {
        launch(SceneNames::PlayingMode);
        click("OnPAPSDButtonClick");
        ASSERT_TRUE(shown("SaveLoadPanel")) << "the resume question was not asked";
        click("SaveLoadYes");
        for (int i = 0; i < 10 && (eng->scene_name() != SceneNames::SameDevice || accounts::LoginClassFields::isSaveLoadYes); ++i)
            eng->run_physics_steps(1, step_ticks);
        ASSERT_EQ(eng->scene_name(), SceneNames::SameDevice);
        ASSERT_FALSE(accounts::LoginClassFields::isSaveLoadYes);
        if (restored) *restored = snapshot();
        seconds(0.2);
    }

    std::filesystem::path dir;
};
