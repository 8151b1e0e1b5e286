// One frame of the game as a PNG, with no display: SDL's offscreen video driver
// and the software renderer drawing into a memory surface.
#include <cstdio>

#include <SDL_image.h>

#include "platform/engine/engine.h"
#include "platform/sdl/frame_renderer.h"
#include "platform/sdl/front_end.h"
#include "platform/sdl/sdl_handles.h"

namespace sdl {

namespace {
// At the largest size the surface takes 8192 * 8192 * 4 bytes, which is 256 MiB.
constexpr int max_side = 8192;
constexpr int max_frames = 100000;
}  // namespace

// Options are checked before SDL is started, so those early returns have nothing to undo. Later
// failures set code instead and fall through to the shutdown at the end.
int render_screenshot(engine::Engine& engine, const ScreenshotOptions& o) {
    if (o.file.empty()) {
        std::fprintf(stderr, "padlark: --screenshot needs a file name\n");
        return 1;
    }
    if (o.width < 1 || o.height < 1 || o.width > max_side || o.height > max_side) {
        std::fprintf(stderr, "padlark: screenshot size %dx%d is not between 1x1 and %dx%d\n", o.width, o.height,
                     max_side, max_side);
        return 1;
    }
    if (o.frames < 0 || o.frames > max_frames) {
        std::fprintf(stderr, "padlark: --frames must be between 0 and %d\n", max_frames);
        return 1;
    }
    // The video driver hint must come before SDL_InitSubSystem, which reads it when it picks a
    // driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // Nothing here needs a window; the video system is started only so code that asks for it finds one.
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;

    int code = 0;
    {
        // The inner block fixes the order of destruction: the FrameRenderer goes first, then the
        // renderer, then the surface it draws on, and all of them before the video system is shut
        // down.
        SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, o.width, o.height, 32, SDL_PIXELFORMAT_RGB888));
        RendererPtr renderer(surface ? SDL_CreateSoftwareRenderer(surface.get()) : nullptr);
        if (!renderer) {
            std::fprintf(stderr, "padlark: cannot make a %dx%d drawing surface: %s\n", o.width, o.height,
                         SDL_GetError());
            code = 1;
        } else {
            FrameRenderer frame(renderer.get(), engine.resources());
            frame.set_direct_target(surface.get());
            const engine::Vec2 screen{static_cast<float>(o.width), static_cast<float>(o.height)};
            engine.set_screen_size(screen);
            const engine::Ticks sixtieth = engine::ticks_per_second / 60;
            // Every frame is drawn over the one before on the same surface, so the last is what
            // remains to be saved.
            for (int i = 0; i < o.frames; ++i) {
                engine.run_frame(sixtieth);
                frame.draw(engine, screen);
            }
            // With zero frames the loop draws nothing, so the engine's present state is drawn
            // without advancing it.
            if (o.frames == 0) frame.draw(engine, screen);
            // SDL may still hold queued draw commands; they have to reach the surface before its
            // pixels are written out.
            SDL_RenderFlush(renderer.get());
            if (IMG_SavePNG(surface.get(), o.file.c_str()) != 0) {
                std::fprintf(stderr, "padlark: cannot write %s: %s\n", o.file.c_str(), IMG_GetError());
                code = 1;
            }
        }
    }
    // Balances the start above only if that succeeded; a failed start does not stop the
    // screenshot.
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return code;
}

}  // namespace sdl
