/*
 * Opens the front end's shared library from the executable's own folder and looks up its two entry
 * points by name, with failures returned as text in the result.
 */
#include "app/front_end_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace padlark {
namespace {

// The folder of the running program, where the build and an install put the module.
std::filesystem::path program_folder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The "." fallback still puts a slash in the path, so dlopen takes it as a file and skips the
    // library search path.
    return ec ? std::filesystem::path(".") : exe.parent_path();
}

FrontEnd open_module() {
    FrontEnd f;
    const auto file = program_folder() / sdl::front_end_module_file;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // Kept in a variable because dlerror clears its message once read.
        const char* why = ::dlerror();
        f.error = "cannot load the window front end " + file.string() + ": " + (why ? why : "unknown error");
        return f;
    }
    f.run_window = reinterpret_cast<sdl::RunWindowFn>(::dlsym(handle, sdl::run_window_symbol));
    f.render_screenshot = reinterpret_cast<sdl::RenderScreenshotFn>(::dlsym(handle, sdl::render_screenshot_symbol));
    if (!f) f.error = file.string() + " lacks the front end's entry points";
    return f;
}

}  // namespace

FrontEnd load_front_end() {
    // A failed load is kept too, so later calls return the same error without retrying.
    static const FrontEnd loaded = open_module();
    return loaded;
}

}  // namespace padlark
