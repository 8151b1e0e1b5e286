// padlark: the game. Opens a window by default; --headless runs the engine
// without one (scripts, replays, tests); --screenshot renders frames offscreen
// into a PNG.
#include <CLI/CLI.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "platform/engine/engine.h"
#include "platform/engine/profile_paths.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/settings.h"

#include "app/game_services.h"
#ifdef PADLARK_SCENES
#include "scenes/register_all_scenes.h"
#endif
#ifdef PADLARK_FRONT_END
#include "app/front_end_loader.h"
#endif

namespace {

constexpr const char* start_scene = "_PlayingMode";
std::atomic<bool> g_stop{false};

struct Options {
    bool headless = false;
    double speed = 0;
    std::uint64_t seed = 0;
    std::string profile, config, scene, script, screenshot, size = "1280x720";
    int frames = 60;
    bool fullscreen = false;
    std::string log_level = "info";
};

bool parse_size(const std::string& text, int& w, int& h) {
    return std::sscanf(text.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && w <= 8192 && h <= 8192;
}

// Runs the script of --script; returns an exit code, or -1 when there is none.
int run_script(engine::Engine& engine, const Options& o) {
    if (o.script.empty()) return -1;
    engine::ScriptOptions so;
    so.speed = o.speed;
    so.out = &std::cout;
    engine::ScriptRunner runner(engine, so);
    {
        engine::ScriptResult result;
        if (o.script == "-") {
            result = runner.run(std::cin);
        } else {
            std::ifstream in(o.script);
            if (!in) {
                std::cerr << "padlark: cannot read the script " << o.script << "\n";
                return 2;
            }
            result = runner.run(in);
        }
        if (!result.ok) {
            std::cerr << "padlark: " << o.script << ": " << result.message << "\n";
            return 2;
        }
        return 0;
    }
}

int run_headless(engine::Engine& engine, const Options& o) {
    if (const int rc = run_script(engine, o); rc >= 0) return rc;
    // No script: keep the game running without a window until interrupted.
    std::cerr << "padlark: running headless (no window) in scene \"" << engine.scene_name()
              << "\"; press Ctrl-C to stop\n";
    std::signal(SIGINT, [](int) { g_stop = true; });
    std::signal(SIGTERM, [](int) { g_stop = true; });
    const auto frame = std::chrono::microseconds(16'667);
    while (!g_stop) {
        engine.run_frame(frame.count());
        std::this_thread::sleep_for(o.speed > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(frame / o.speed)
                                                : frame);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    CLI::App app{"Padlark: frogs, lily pads and an island"};
    app.add_flag("--headless", o.headless, "run without a window");
    app.add_option("--speed", o.speed, "headless: pace at X times real time (default: as fast as possible)")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--seed", o.seed, "seed of the random source (default: from the system)");
    app.add_option("--profile", o.profile, "profile folder: preferences and saved games");
    app.add_option("--config", o.config, "settings file laid over config/padlark.toml");
    app.add_option("--scene", o.scene, "scene to start in (default: " + std::string(start_scene) + ")");
    app.add_option("--script", o.script, "headless: run this script (- for standard input)");
    app.add_option("--screenshot", o.screenshot, "render frames offscreen and write this PNG (after --script, if given)");
    app.add_option("--frames", o.frames, "frames to run before a screenshot")->check(CLI::PositiveNumber);
    app.add_option("--size", o.size, "window or screenshot size WxH");
    app.add_flag("--fullscreen", o.fullscreen, "start in fullscreen");
    app.add_option("--log-level", o.log_level, "trace, debug, info, warn, error");
    CLI11_PARSE(app, argc, argv);

    spdlog::set_level(spdlog::level::from_str(o.log_level));
    spdlog::set_pattern("[%H:%M:%S.%e] [%l] %v");
    // A pace far below real time would ask for sleeps longer than a clock can count.
    if (o.speed != 0 && (o.speed < 0.01 || o.speed > 1000)) {
        std::cerr << "padlark: --speed must be 0 (as fast as possible) or from 0.01 to 1000, not " << o.speed << "\n";
        return 2;
    }
    int width = 0, height = 0;
    if (!parse_size(o.size, width, height)) {
        std::cerr << "padlark: --size must look like 1280x720, not \"" << o.size << "\"\n";
        return 2;
    }

    engine::Settings settings;
    if (auto error = settings.load_file(engine::Settings::default_path()); !error.empty())
        spdlog::warn("{}; using built-in defaults", error);
    if (!o.config.empty()) {
        if (auto error = settings.load_file(o.config); !error.empty()) {
            std::cerr << "padlark: " << error << "\n";
            return 2;
        }
    }
    settings.apply_environment();

    engine::EngineOptions eo;
    eo.seed = o.seed;
    eo.profile_dir = o.profile.empty() ? engine::default_profile_dir() : o.profile;
    eo.screen_size = {static_cast<float>(width), static_cast<float>(height)};
    engine::Engine engine(eo);
    engine.settings() = settings;
    GameServices services;
    services.start(engine);

#ifdef PADLARK_SCENES
    register_all_scenes(engine);
#else
    engine.register_scene(start_scene, [](engine::Scene& scene) { scene.create_object("Main Camera"); });
#endif

    const std::string first = o.scene.empty() ? start_scene : o.scene;
    if (!engine.has_scene(first)) {
        std::cerr << "padlark: unknown scene \"" << first << "\"\n";
        return 2;
    }
    engine.load_scene(first);

    if (!o.screenshot.empty()) {
        // A script first brings the game to the moment worth a picture.
        if (const int rc = run_script(engine, o); rc > 0) return rc;
#ifdef PADLARK_FRONT_END
        const FrontEnd front_end = load_front_end();
        if (!front_end) {
            std::cerr << "padlark: " << front_end.error << "\n";
            return 2;
        }
        sdl::ScreenshotOptions so;
        so.file = o.screenshot;
        so.frames = o.frames;
        so.width = width;
        so.height = height;
        return front_end.render_screenshot(engine, so);
#else
        std::cerr << "padlark: this build has no front end, so it cannot take screenshots\n";
        return 2;
#endif
    }
    if (o.headless || !o.script.empty()) return run_headless(engine, o);
#ifdef PADLARK_FRONT_END
    const FrontEnd front_end = load_front_end();
    if (!front_end) {
        std::cerr << "padlark: " << front_end.error << "; running headless\n";
        return run_headless(engine, o);
    }
    sdl::WindowOptions wo;
    wo.width = width;
    wo.height = height;
    wo.fullscreen = o.fullscreen;
    return front_end.run_window(engine, wo);
#else
    std::cerr << "padlark: this build has no window yet; running headless\n";
    return run_headless(engine, o);
#endif
}
