// One frame of the main menu "_PlayingMode" (the pond, the title, the four mode
// buttons, the icon row and, over a veil, the sign-in card with its fields)
// drawn by SDL's software renderer into a memory surface, with the engine's
// frame before it. Textures and text are warm, as from the second frame on.
#include <benchmark/benchmark.h>

#include "core/game_constants.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "scenes/register_all_scenes.h"
#include "bench/frontend/engine_frame_loop.h"

namespace {

void run(benchmark::State& state, bool login_panel) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    engine::EngineOptions o;
    o.seed = 1;
    o.screen_size = {static_cast<float>(w), static_cast<float>(h)};
    engine::Engine e(o);
    scenes::register_all_scenes(e);
    e.prefs().set_int("ToggleVal", 1);
    if (!login_panel) e.prefs().set_text("Player1", "Ann");
    e.load_scene(SceneNames::PlayingMode);
    // Past the splash, with every picture and text drawn once.
    time_engine_frames(state, e, w, h, 60);
}

void BM_MenuFrameWithSignInPanel(benchmark::State& state) { run(state, true); }
void BM_MenuFrameHome(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_MenuFrameWithSignInPanel)->Args({1280, 720})->Args({2048, 1536})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuFrameHome)->Args({1280, 720})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
