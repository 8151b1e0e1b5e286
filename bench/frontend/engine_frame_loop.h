#pragma once
// The loop the game-scene benchmarks time: an engine frame of 1/60 s and its
// drawing by SDL's software renderer into a w x h memory surface, after `warm`
// frames that draw every picture and text once.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include "platform/engine/engine.h"
#include "platform/sdl/frame_renderer.h"

inline void time_engine_frames(benchmark::State& state, engine::Engine& e, int w, int h, int warm) {
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
    SDL_Renderer* renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        state.SkipWithError(SDL_GetError());
        if (surface) SDL_FreeSurface(surface);
        return;
    }
    {
        sdl::FrameRenderer frame(renderer, e.resources());
        frame.set_direct_target(surface);
        const engine::Vec2 screen{static_cast<float>(w), static_cast<float>(h)};
        for (int i = 0; i < warm; ++i) {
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
