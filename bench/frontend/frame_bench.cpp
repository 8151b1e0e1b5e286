// One drawn frame of a full board (64 pads, 48 animated frogs, the water) with
// both player columns and a sign-in panel over a veil (about 20 widgets), drawn
// by SDL's software renderer into a 1280x720 memory surface. Textures and text
// are warm, as they are from the second frame of a game on.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "platform/engine/engine.h"
#include "platform/sdl/frame_renderer.h"
#include "tests/platform/sdl/demo_scene.h"

namespace {

struct Target {
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
    Target(int w, int h) {
        surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
        renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~Target() {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
};

void run(benchmark::State& state, bool panel, bool with_engine_frame) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    engine::Engine e;
    demo::DemoOptions options;
    options.panel = panel;
    demo::load(e, "Bench", options);
    Target target(w, h);
    if (!target.renderer) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    sdl::FrameRenderer frame(target.renderer, e.resources());
    frame.set_direct_target(target.surface);
    const engine::Vec2 screen{static_cast<float>(w), static_cast<float>(h)};
    e.set_screen_size(screen);
    for (int i = 0; i < 3; ++i) {
        e.run_frame(engine::ticks_per_second / 60);
        frame.draw(e, screen);
    }
    SDL_RenderFlush(target.renderer);
    for (auto _ : state) {
        if (with_engine_frame) e.run_frame(engine::ticks_per_second / 60);
        frame.draw(e, screen);
        SDL_RenderFlush(target.renderer);
        benchmark::DoNotOptimize(target.surface->pixels);
    }
    state.counters["sprites"] = frame.sprites_drawn();
    state.counters["ui_nodes"] = static_cast<double>(frame.layout().nodes.size());
}

void BM_DrawBoardFrame(benchmark::State& state) { run(state, true, false); }
void BM_DrawBoardFrameNoPanel(benchmark::State& state) { run(state, false, false); }
void BM_EngineAndDrawFrame(benchmark::State& state) { run(state, true, true); }

}  // namespace

BENCHMARK(BM_DrawBoardFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawBoardFrameNoPanel)->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineAndDrawFrame)->Args({1280, 720})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
