// The game in a window: events, one engine frame, sound, drawing, present.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <SDL_image.h>
#include <spdlog/spdlog.h>

#include "platform/engine/engine.h"
#include "platform/engine/keep_awake.h"
#include "platform/sdl/audio_mixer.h"
#include "platform/sdl/frame_renderer.h"
#include "platform/sdl/front_end.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/sdl_input.h"
#include "platform/sdl/ui_pointer.h"

namespace sdl {

namespace {

constexpr double longest_frame_s = 0.25;  // after a stall, catch up at most this much
constexpr Uint32 frame_budget_ms = 16;    // about 60 frames a second at most

bool env_set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// On Linux and the BSDs a window needs an X11 or Wayland display (or a driver
// named in SDL_VIDEODRIVER, such as "offscreen" for tests).
bool display_available() {
#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("SDL_VIDEODRIVER");
#else
    return true;
#endif
}

struct VideoSession {
    bool ok = false;
    VideoSession() { ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0; }
    ~VideoSession() {
        if (ok) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

// The orange frog badge as the window's icon, when the artwork is there.
void set_icon(SDL_Window* window, const engine::Resources& resources) {
    const auto found = resources.find_image("Graphics/UI/logo_orange");
    if (!found || found.file.extension() != ".svg") return;
    SDL_RWops* rw = SDL_RWFromFile(found.file.c_str(), "rb");
    if (!rw) return;
    SurfacePtr icon(IMG_LoadSizedSVG_RW(rw, 64, 64));
    SDL_RWclose(rw);
    if (icon) SDL_SetWindowIcon(window, icon.get());
}

// Renderer pixels back to window coordinates (they differ on high-density screens).
SDL_Rect to_window(const Rect& r, SDL_Window* window, SDL_Renderer* renderer) {
    int ww = 0, wh = 0, rw = 0, rh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &rw, &rh);
    const float sx = rw > 0 ? static_cast<float>(ww) / rw : 1, sy = rh > 0 ? static_cast<float>(wh) / rh : 1;
    return {static_cast<int>(r.x * sx), static_cast<int>(r.y * sy), static_cast<int>(r.w * sx), static_cast<int>(r.h * sy)};
}

engine::Vec2 output_size(SDL_Renderer* renderer) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    return {static_cast<float>(std::max(1, w)), static_cast<float>(std::max(1, h))};
}

}  // namespace

int run_window(engine::Engine& engine, const WindowOptions& options) {
    if (!display_available()) {
        std::fprintf(stderr, "padlark: no display found (DISPLAY/WAYLAND_DISPLAY unset); use --headless or --screenshot\n");
        return 1;
    }
    // The game decides whether the screen may sleep (its keep-awake flag), not SDL.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Touches are handled as touches; no synthetic mouse events in either direction.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    if (options.stop_requested) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");

    VideoSession video;
    if (!video.ok) {
        std::fprintf(stderr, "padlark: cannot start the video system: %s\n", SDL_GetError());
        return 1;
    }
    const int w = std::clamp(options.width, 640, 8192), h = std::clamp(options.height, 360, 8192);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    WindowPtr window(SDL_CreateWindow("Padlark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags));
    if (!window) {
        std::fprintf(stderr, "padlark: cannot open a window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetWindowMinimumSize(window.get(), 640, 360);  // below this the 18 px body text gets too small
    set_icon(window.get(), engine.resources());
    RendererPtr renderer(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    if (!renderer) renderer.reset(SDL_CreateRenderer(window.get(), -1, SDL_RENDERER_SOFTWARE));
    if (!renderer) {
        std::fprintf(stderr, "padlark: cannot draw in the window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(renderer.get(), &info);
    const bool vsync = (info.flags & SDL_RENDERER_PRESENTVSYNC) != 0;
    spdlog::info("window {}x{}, renderer {}{}", w, h, info.name ? info.name : "?", vsync ? " (vsync)" : "");

    AudioMixer audio;
    FrameRenderer frame(renderer.get(), engine.resources());
    UiPointer pointer(engine);
    SdlInput input(pointer);

    bool keep_awake = engine.keep_awake().is_set();
    if (keep_awake) SDL_DisableScreenSaver();
    else SDL_EnableScreenSaver();
    SDL_StopTextInput();  // on only while an input field has the focus
    const engine::GameObject* text_focus = nullptr;

    const Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 last = SDL_GetPerformanceCounter();
    bool running = true;
    while (running) {
        const Uint32 started_ms = SDL_GetTicks();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            switch (input.handle(e, window.get(), renderer.get())) {
                case SdlInput::Action::quit: running = false; break;
                case SdlInput::Action::toggle_fullscreen: {
                    const bool full = (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
                    SDL_SetWindowFullscreen(window.get(), full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
                    break;
                }
                case SdlInput::Action::none: break;
            }
        }
        if (!running || engine.quit_requested()) break;
        if (options.stop_requested && options.stop_requested()) break;

        const Uint64 now = SDL_GetPerformanceCounter();
        const double dt = std::min(longest_frame_s, static_cast<double>(now - last) / static_cast<double>(frequency));
        last = now;
        const engine::Vec2 screen = output_size(renderer.get());
        engine.set_screen_size(screen);
        engine.run_frame(engine::seconds_to_ticks(dt));

        audio.update(engine);
        if (engine.keep_awake().is_set() != keep_awake) {
            keep_awake = !keep_awake;
            if (keep_awake) SDL_DisableScreenSaver();
            else SDL_EnableScreenSaver();
        }
        const engine::GameObject* focus = pointer.focused_object();
        if (focus != text_focus) {
            text_focus = focus;
            if (focus) {
                // Tell the input method (and a phone's on-screen keyboard) where the field is.
                for (const UiNode& n : frame.layout().nodes)
                    if (n.object == focus) {
                        SDL_Rect r = to_window(n.rect, window.get(), renderer.get());
                        SDL_SetTextInputRect(&r);
                    }
                SDL_StartTextInput();
            } else {
                SDL_StopTextInput();
            }
        }

        UiState state;
        state.focused = focus;
        state.pressed = pointer.pressed_object();
        state.caret_visible = (SDL_GetTicks() / 530) % 2 == 0;
        frame.draw(engine, screen, state);
        pointer.set_layout(&frame.layout());
        SDL_RenderPresent(renderer.get());

        // Some drivers claim vsync and do not wait (offscreen, some software paths): never spin.
        const Uint32 spent = SDL_GetTicks() - started_ms;
        if (spent < frame_budget_ms) SDL_Delay(frame_budget_ms - spent);
    }
    SDL_StopTextInput();
    SDL_EnableScreenSaver();
    return 0;
}

}  // namespace sdl
