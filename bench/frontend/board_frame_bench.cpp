// One frame of the same-device gameplay scene as a player sees it mid-turn:
// the board after the toss with a frog selected (its ring pulsing) and two
// jump pads picked (glowing), both player columns with the clock, the frog
// counts and the resting clock, drawn by SDL's software renderer into a memory
// surface after the engine's frame. Textures and text are warm.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "core/game_constants.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/input.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/frame_renderer.h"
#include "scenes/register_all_scenes.h"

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
    register_all_scenes(e);
    e.prefs().set_text("Player1", "Ann");
    e.prefs().set_text("Player2", "Bob");
    e.load_scene(SceneNames::SameDevice);
    e.run_for(4.0, engine::ticks_per_second / 60);
    for (const auto& obj : e.scene().objects())
        if (obj->name() == "OnGoButtonClick")
            if (auto* b = obj->get_component<engine::UiButton>()) b->click();
    e.run_for(0.2, engine::ticks_per_second / 60);
    // Orange's frog at (21, 18) selected, two pads of the island picked: the
    // picked pads glow although no jump is legal yet on the opening board, so
    // pick them as the rules would on a later move.
    tap(e, 21, 18);
    for (const auto& obj : e.scene().objects())
        if (obj->tag() == "backCircle" && obj->position().y == 18 &&
            (obj->position().x == 23 || obj->position().x == 25))
            if (auto* sr = obj->get_component<engine::SpriteRenderer>()) sr->sprite = "Graphics/lillypad_glowing";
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
        for (int i = 0; i < 30; ++i) {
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
        state.counters["sprites"] = frame.sprites_drawn();
        state.counters["ui_nodes"] = static_cast<double>(frame.layout().nodes.size());
    }
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
}

}  // namespace

BENCHMARK(BM_SameDeviceBoardFrame)->Args({1280, 720})->Args({960, 540})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
