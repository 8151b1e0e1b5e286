#pragma once
// A same-device game running headless with a fixed seed, and the few actions a
// player takes: taps on board cells, button clicks, waiting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/board.h"
#include "core/frog_controller.h"
#include "core/frog.h"
#include "core/frog_logo_color_alpha_behaviour.h"
#include "core/lilypad_info.h"
#include "core/game_constants.h"
#include "core/save_load_manager.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/register_all_scenes.h"
#include "tests/support/scene_driver.h"

struct Placed {
    std::string colour;
    int x, y;
};

class SameDeviceGame : public ::testing::Test, public SceneDriver {
protected:

    void SetUp() override { start(7); }

    void start(std::uint64_t seed) {
        eng.reset();
        engine::EngineOptions o;
        o.seed = seed;
        // A new engine is a new game: its class-level fields start afresh.
        eng = std::make_unique<engine::Engine>(o);
        menu::PlayModeSelectionClassFields::isAutoSave = true;
        on_engine_made();
        scenes::register_all_scenes(*eng);
        eng->load_scene(SceneNames::SameDevice);
    }

    FrogController& fc() { return *scene().find("Main Camera")->get_component<FrogController>(); }
    VictoryDecisionMaker& vdm() { return *scene().find("frogisland")->get_component<VictoryDecisionMaker>(); }

    // Press for one physics step and release in the next, as a quick tap does.
    void tap(float x, float y) { press_for(x, y, 1); }

    std::vector<engine::GameObject*> frogs() {
        std::vector<engine::GameObject*> out;
        for (const auto& o : scene().objects())
            if (o->get_component<Frog_Raycast>()) out.push_back(o.get());
        return out;
    }
    engine::GameObject* frog_at(float x, float y) {
        for (auto* f : frogs())
            if (f->position().x == x && f->position().y == y) return f;
        return nullptr;
    }
    engine::GameObject* pad_at(float x, float y) {
        for (auto* p : fc().lilypad_ref)
            if (p->position().x == x && p->position().y == y) return p;
        return nullptr;
    }
    int pose(engine::GameObject* f) { return f->get_component<Frog_Raycast>()->animator->get_integer("orange"); }
    std::string state(engine::GameObject* f) { return f->get_component<Frog_Raycast>()->animator->current_state(); }
    int select_anim(engine::GameObject* f) {
        return f->get_component<engine::Animator>()->get_integer("frogSelectAnimVal");
    }

    // Runs the scene start and closes the toss panel with `coin` as the toss result.
    void begin(int coin = 1) {
        steps(1);
        set_coin(coin);
        object("TossPanel")->set_active(false);
        vdm().timerOn = true;
    }
    static void set_coin(int coin) {
        VictoryDecisionMaker::coin_toss_val = coin;
        VictoryDecisionMaker::player1 = coin == 1 ? "orange" : "green";
        VictoryDecisionMaker::player2 = coin == 1 ? "green" : "orange";
    }

    // Puts exactly the listed frogs on the board; every other frog is parked.
    // Island counts and the contest start from the arranged position.
    void arrange(const std::vector<Placed>& placed) {
        std::vector<engine::GameObject*> orange, green;
        for (auto* f : frogs()) {
            f->set_position(board::parking_point);
            (f->tag() == "orange" ? orange : green).push_back(f);
        }
        std::size_t io = 0, ig = 0;
        for (const Placed& p : placed) {
            auto& pool = p.colour == "orange" ? orange : green;
            auto& i = p.colour == "orange" ? io : ig;
            pool.at(i++)->set_position({static_cast<float>(p.x), static_cast<float>(p.y), 0});
        }
        steps(1);  // trigger reports of the new position
        int o = 0, g = 0;
        for (const Placed& p : placed)
            if (board::is_island_cell(p.x, p.y)) (p.colour == "orange" ? o : g) += 1;
        VictoryDecisionMaker::orange_inside_island = o;
        VictoryDecisionMaker::green_inside_island = g;
        vdm().startgame = o + g > 1;
    }
};
