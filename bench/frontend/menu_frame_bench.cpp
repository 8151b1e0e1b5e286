// One frame of the main menu "_PlayingMode" (the pond, the title, the four mode
// buttons, the icon row and, over a veil, the sign-in card with its fields)
// drawn by SDL's software renderer into a memory surface, with the engine's
// frame before it. Textures and text are warm, as from the second frame on.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "core/game_constants.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/sdl/frame_renderer.h"
#include "scenes/register_all_scenes.h"

namespace {

void run(benchmark::State& state, bool login_panel) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    engine::EngineOptions o;
    o.seed = 1;
    o.screen_size = {static_cast<float>(w), static_cast<float>(h)};
    engine::Engine e(o);
    register_all_scenes(e);
    e.prefs().set_int("ToggleVal", 1);
    if (!login_panel) e.prefs().set_text("Player1", "Ann");
    e.load_scene(SceneNames::PlayingMode);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    {
        sdl::FrameRenderer frame(renderer, e.resources());
        frame.set_direct_target(surface);
        const engine::Vec2 screen{static_cast<float>(w), static_cast<float>(h)};
        // Past the splash, with every picture and text drawn once.
        for (int i = 0; i < 60; ++i) {
            e.run_frame(engine::ticks_per_second / 60);
            frame.draw(e, screen);
        }
        SDL_RenderFlush(renderer);
        for (auto _ : state) {
            e.run_frame(engine::ticks_per_second / 60);
            frame.draw(e, screen);
            SDL_RenderFlush(renderer);
            benchmark::DoNotOptimize(surface->pixels);
        }
        state.counters["ui_nodes"] = static_cast<double>(frame.layout().nodes.size());
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

void BM_MenuFrameWithSignInPanel(benchmark::State& state) { run(state, true); }
void BM_MenuFrameHome(benchmark::State& state) { run(state, false); }

}  // namespace

BENCHMARK(BM_MenuFrameWithSignInPanel)->Args({1280, 720})->Args({2048, 1536})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MenuFrameHome)->Args({1280, 720})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
