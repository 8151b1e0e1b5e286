#pragma once
// Loads the window front end (padlark_front_end.so, beside the program) when the
// game opens a window or takes a screenshot; a headless run never calls it.
#include <string>

#include "platform/sdl/front_end_module.h"

namespace padlark {

struct FrontEnd {
    sdl::RunWindowFn run_window = nullptr;
    sdl::RenderScreenshotFn render_screenshot = nullptr;
    std::string error;  // why it could not be loaded
    explicit operator bool() const { return run_window && render_screenshot; }
};

// Loads the module once; later calls return the same functions. It stays loaded
// until the program exits.
FrontEnd load_front_end();

}  // namespace padlark
