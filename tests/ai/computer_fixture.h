#pragma once
// A game against the computer running headless with a fixed seed, with the
// arranging helpers the computer's tests need: a board of chosen frogs, the
// computer's list in a chosen order, the human's taps.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/saved_game_file.h"
#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/board.h"
#include "core/canvas_texts.h"
#include "core/game_constants.h"
#include "core/save_load_manager_ai.h"
#include "platform/engine/animator.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/register_all_scenes.h"
#include "tests/support/scene_driver.h"

struct Placed {
    std::string colour;
    int x, y;
};

class ComputerGame : public ::testing::Test, public SceneDriver {
protected:

    void SetUp() override { start(11); }
    void TearDown() override {
        eng.reset();
        saved_game::flush();  // saves are written in the background
        if (!profile.empty()) std::filesystem::remove_all(profile);
    }

    // `player1`: the signed-in player's name, stored before the scene loads.
    void start(std::uint64_t seed, bool with_profile = false, const std::string& player1 = "") {
        eng.reset();
        engine::EngineOptions o;
        o.seed = seed;
        if (with_profile) {
            profile = std::filesystem::temp_directory_path() /
                      ("padlark-ai-" + std::to_string(::getpid()) + "-" + std::to_string(seed));
            std::filesystem::create_directories(profile);
            o.profile_dir = profile.string();
        }
        // A new engine is a new game: its class-level fields start afresh.
        eng = std::make_unique<engine::Engine>(o);
        menu::PlayModeSelectionClassFields::isAutoSave = false;
        on_engine_made();
        scenes::register_all_scenes(*eng);
        if (!player1.empty()) eng->prefs().set_text(PrefKeys::Player1, player1);
        eng->load_scene(SceneNames::VersusComputer);
    }

    FrogController_AI& fc() { return *scene().find("Main Camera")->get_component<FrogController_AI>(); }
    VictoryDecisionMaker_AI& vdm() { return *scene().find("frogisland")->get_component<VictoryDecisionMaker_AI>(); }

    // A press held for `held` physics steps, then released. On a pad the first
    // step only brings the pads back into the pointer test; the input keeps even
    // a one-step press held for two steps, so a quick tap works too.
    void tap(float x, float y, int held = 2) { press_for(x, y, held); }

    std::vector<engine::GameObject*> frogs() {
        std::vector<engine::GameObject*> out;
        for (const auto& o : scene().objects())
            if (o->get_component<Frog_Raycast_AI>()) out.push_back(o.get());
        return out;
    }
    engine::GameObject* frog_at(float x, float y) {
        for (auto* f : frogs())
            if (f->position().x == x && f->position().y == y) return f;
        return nullptr;
    }

    // The toss decided as `coin` (1: the human holds orange), the toss panel
    // closed, the computer's list and turn flags as the toss leaves them.
    void begin(int coin) {
        steps(1);
        auto& c = fc();
        c.stop_routine("waitToStart");
        VictoryDecisionMaker_AI::coin_toss_val = coin;
        VictoryDecisionMaker_AI::player1 = coin == 1 ? "orange" : "green";
        VictoryDecisionMaker_AI::player2 = coin == 1 ? "green" : "orange";
        c.AI_frogs_List = scene().find_all_with_tag(computer_colour());
        FrogController_AI::isUserPlayed = coin == 2;
        c.Ai_played_turn = coin != 2;
        object("TossPanel")->set_active(false);
        vdm().timerOn = true;
    }
    static std::string computer_colour() { return VictoryDecisionMaker_AI::player2; }
    static std::string human_colour() { return VictoryDecisionMaker_AI::player1; }

    // Puts exactly the listed frogs on the board, every other frog parked; the
    // computer's list holds its placed frogs in the listed order. Island counts,
    // lists and the contest start from the arranged position.
    void arrange(const std::vector<Placed>& placed) {
        auto& c = fc();
        std::vector<engine::GameObject*> orange, green;
        for (auto* f : frogs()) {
            f->set_position(board::parking_point);
            (f->tag() == "orange" ? orange : green).push_back(f);
        }
        // An empty board has no move for anyone: no game end while it is laid
        // out (none is decided before the toss).
        const int coin = VictoryDecisionMaker_AI::coin_toss_val;
        VictoryDecisionMaker_AI::coin_toss_val = 0;
        steps(1);
        VictoryDecisionMaker_AI::coin_toss_val = coin;
        c.AIFrogInsideIsland.clear();
        c.PlayerFrogInsideIsland.clear();
        c.AI_frogs_List.clear();
        std::size_t io = 0, ig = 0;
        for (const Placed& p : placed) {
            auto& pool = p.colour == "orange" ? orange : green;
            auto& i = p.colour == "orange" ? io : ig;
            engine::GameObject* f = pool.at(i++);
            f->set_position({static_cast<float>(p.x), static_cast<float>(p.y), 0});
            if (p.colour == computer_colour()) c.AI_frogs_List.push_back(f);
        }
        vdm().startgame = false;
        steps(1);  // trigger reports of the new positions fill the island lists
        int o = 0, g = 0;
        for (const Placed& p : placed)
            if (board::is_island_cell(p.x, p.y)) (p.colour == "orange" ? o : g) += 1;
        VictoryDecisionMaker_AI::orange_inside_island = o;
        VictoryDecisionMaker_AI::green_inside_island = g;
        vdm().startgame = o + g > 1 && o > 0 && g > 0;
    }

    // A search as the computer's turn runs it (pads out of the rays, rating mode on).
    engine::GameObject* search() {
        auto& c = fc();
        c.set_pads_layer(engine::ignore_raycast_layer);
        FrogController_AI::IsAIDecidingYet = true;
        return c.SelectAiFrog();
    }

    // Hands the turn to the computer at move `m` (its colour must be the one to move).
    void computer_turn_at(int m) {
        FrogController_AI::move = m;
        auto& c = fc();
        c.Ai_played_turn = false;
        FrogController_AI::isUserPlayed = true;
    }

    std::filesystem::path profile;
};
