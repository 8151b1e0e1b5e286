#pragma once
// What a test does to a running scene, as a player would: physics steps and
// seconds of play, presses on world points, clicks on buttons by name, and a
// look at objects and texts. The game fixtures of each way of playing derive
// from it and add what their board needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

class SceneDriver {
protected:
    // One physics step per frame, so step counts and frame counts agree.
    engine::Ticks step_ticks = 20'000;
    std::unique_ptr<engine::Engine> eng;

    // Called by the fixtures right after they make an engine, before its first
    // scene loads: the place to install a game's services (spies, fakes).
    virtual void on_engine_made() {}
    virtual ~SceneDriver() = default;

    engine::Scene& scene() { return eng->scene(); }
    void steps(int n) { eng->run_physics_steps(n, step_ticks); }
    void seconds(double s) { eng->run_for(s, step_ticks); }

    engine::Vec2 screen_of(float x, float y) {
        return scene().main_camera()->world_to_screen({x, y}, eng->screen_size());
    }
    // The primary pointer pressed on a world point for `held` physics steps,
    // then released, and the step in which the release is seen. (A press shorter
    // than the input's shortest press reads as held that long.)
    void press_for(float x, float y, int held) {
        eng->input().press_primary(screen_of(x, y));
        steps(held);
        eng->input().release_primary();
        steps(1 + std::max(0, engine::Input::min_held_steps - held));
    }
    bool click(const std::string& name) {
        for (const auto& o : scene().objects())
            if (o->name() == name && o->active_in_hierarchy())
                if (auto* b = o->get_component<engine::UiButton>()) return b->click();
        ADD_FAILURE() << "no active button " << name;
        return false;
    }
    // On the menu's same-device start panel: player 2 is signed in for this game
    // (what his login stores) with lives left, and Continue starts the game.
    void continue_with_player2() {
        eng->prefs().set_int("loadlastgame", 1);
        eng->prefs().set_int("lifesleftp2", 10);
        eng->run_frame(step_ticks);
        click("OnContinueButtonClick");
        eng->run_frames(2, step_ticks);
    }
    engine::GameObject* object(const std::string& name) { return scene().find_any(name); }
    bool shown(const std::string& name) {
        auto* o = object(name);
        return o && o->active_in_hierarchy();
    }
    std::string text_of(const std::string& name) {
        auto* o = object(name);
        return o ? o->get_component<engine::UiText>()->text : std::string("<missing>");
    }
};
