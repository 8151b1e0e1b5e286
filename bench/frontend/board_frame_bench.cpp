// One frame of the same-device gameplay scene as a player sees it mid-turn:
// the board after the toss with a frog selected (its ring pulsing) and two
// jump pads picked (glowing), both player columns with the clock, the frog
// counts and the resting clock, drawn by SDL's software renderer into a memory
// surface after the engine's frame. Textures and text are warm.
#include <benchmark/benchmark.h>

#include "core/game_constants.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/input.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"
#include "scenes/register_all_scenes.h"
#include "bench/frontend/engine_frame_loop.h"

namespace {

void tap(engine::Engine& e, float x, float y) {
    const engine::Vec2 at = e.scene().main_camera()->world_to_screen({x, y}, e.screen_size());
    e.input().press_primary(at);
    e.input().release_primary();
    e.run_for(0.2, engine::ticks_per_second / 60);
}

void BM_SameDeviceBoardFrame(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    engine::EngineOptions o;
    o.seed = 1;  // player 1 holds orange
    o.screen_size = {static_cast<float>(w), static_cast<float>(h)};
    engine::Engine e(o);
    scenes::register_all_scenes(e);
    e.prefs().set_text("Player1", "Ann");
    e.prefs().set_text("Player2", "Bob");
    e.load_scene(SceneNames::SameDevice);
    e.run_for(4.0, engine::ticks_per_second / 60);
    for (const auto& obj : e.scene().objects())
        if (obj->name() == "OnGoButtonClick")
            if (auto* b = obj->get_component<engine::UiButton>()) b->click();
    e.run_for(0.2, engine::ticks_per_second / 60);
    // Orange's frog at (21, 18) selected, and two island pads showing the picked
    // pad's picture (the opening board has no legal jump to pick them by).
    tap(e, 21, 18);
    for (const auto& obj : e.scene().objects())
        if (obj->tag() == "backCircle" && obj->position().y == 18 &&
            (obj->position().x == 23 || obj->position().x == 25))
            if (auto* sr = obj->get_component<engine::SpriteRenderer>()) sr->sprite = "Graphics/lillypad_glowing";
    time_engine_frames(state, e, w, h, 30);
}

}  // namespace

BENCHMARK(BM_SameDeviceBoardFrame)->Args({1280, 720})->Args({960, 540})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
