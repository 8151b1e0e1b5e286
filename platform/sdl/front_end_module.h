#pragma once
// The front end as a library loaded at run time (padlark_front_end.so beside the
// program), so a headless run never loads SDL and the many libraries beneath it.
// The module's two entry points, looked up by these names.
#include "platform/sdl/front_end.h"

namespace sdl {

using RunWindowFn = int (*)(engine::Engine&, const WindowOptions&);
using RenderScreenshotFn = int (*)(engine::Engine&, const ScreenshotOptions&);

inline constexpr const char* front_end_module_file = "padlark_front_end.so";
inline constexpr const char* run_window_symbol = "padlark_front_end_run_window";
inline constexpr const char* render_screenshot_symbol = "padlark_front_end_render_screenshot";

}  // namespace sdl
