// Entry points of padlark_front_end.so; the engine's code comes from the program
// that loads it.
#include "platform/sdl/front_end_module.h"

extern "C" {

__attribute__((visibility("default"))) int padlark_front_end_run_window(engine::Engine& engine,
                                                                        const sdl::WindowOptions& options) {
    return sdl::run_window(engine, options);
}

__attribute__((visibility("default"))) int padlark_front_end_render_screenshot(engine::Engine& engine,
                                                                              const sdl::ScreenshotOptions& options) {
    return sdl::render_screenshot(engine, options);
}

}  // extern "C"

