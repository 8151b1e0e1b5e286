#pragma once
// The game in a window, or one frame of it in a PNG file. The only entry points
// of the SDL front end; everything else in platform/sdl serves these two.
#include <functional>
#include <string>

namespace engine {
class Engine;
}

namespace sdl {

struct WindowOptions {
    int width = 1280, height = 720;
    bool fullscreen = false;
    // Looked at every frame: true closes the window. When it is set, SDL leaves
    // the process's SIGINT and SIGTERM alone (the caller handles them).
    std::function<bool()> stop_requested;
};

// Opens a resizable window and runs the engine's frames until the window is
// closed. F11 toggles fullscreen. Returns the process exit code. Without a
// display it prints one line saying so and returns 1.
int run_window(engine::Engine& engine, const WindowOptions& options);

struct ScreenshotOptions {
    std::string file;
    int frames = 60;
    int width = 1280, height = 720;
};

// Runs `frames` frames of 1/60 s each with no display (SDL's offscreen video
// driver, the software renderer drawing into a memory surface) and writes the
// last one as a PNG. Returns the process exit code; errors are printed.
int render_screenshot(engine::Engine& engine, const ScreenshotOptions& options);

}  // namespace sdl
