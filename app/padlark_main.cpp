// padlark: the game. Opens a window by default; --headless runs the engine
// without one (scripts, replays, tests); --screenshot renders frames offscreen
// into a PNG.
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/command_line.h"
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

// SIGINT or SIGTERM asks the game to stop; every loop of the program looks at
// it at least once a frame, so the game (and the services it runs) ends at once.
std::atomic<int> g_stop_signal{0};
extern "C" void on_stop_signal(int sig) { g_stop_signal = sig; }
bool stop_requested() { return g_stop_signal.load() != 0; }
// The exit code of a run ended by a signal, as shells report it.
int stopped_exit_code() { return 128 + g_stop_signal.load(); }

void install_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

using Options = padlark::CommandLine;

// Runs the script of --script; returns an exit code, or -1 when there is none.
int run_script(engine::Engine& engine, const Options& o) {
    if (o.script.empty()) return -1;
    engine::ScriptOptions so;
    so.speed = o.speed;
    so.out = &std::cout;
    so.stop = stop_requested;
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
        return stop_requested() ? stopped_exit_code() : 0;
    }
}

int run_headless(engine::Engine& engine, const Options& o) {
    if (const int rc = run_script(engine, o); rc >= 0) return rc;
    // No script: keep the game running without a window until interrupted.
    spdlog::info("running headless (no window) in scene \"{}\"; Ctrl-C or SIGTERM stops it", engine.scene_name());
    const auto frame = std::chrono::microseconds(16'667);
    while (!stop_requested() && !engine.quit_requested()) {
        engine.run_frame(frame.count());
        std::this_thread::sleep_for(o.speed > 0 ? std::chrono::duration_cast<std::chrono::microseconds>(frame / o.speed)
                                                : frame);
    }
    return stop_requested() ? stopped_exit_code() : 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The log goes to standard error: standard output is for what a script dumps.
    spdlog::set_default_logger(spdlog::stderr_color_mt("padlark"));
    spdlog::set_pattern("[%H:%M:%S.%e] [%l] %v");
    Options o;
    if (const auto rc = padlark::parse_command_line(argc, argv, o, std::cout, std::cerr)) return *rc;
    spdlog::set_level(spdlog::level::from_str(o.log_level));
    install_stop_signals();
    const int width = o.width, height = o.height;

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
    eo.seed = o.seed.value_or(0);
    eo.profile_dir = o.profile.empty() ? engine::default_profile_dir() : o.profile;
    eo.screen_size = {static_cast<float>(width), static_cast<float>(height)};
    engine::Engine engine(eo);
    engine.settings() = settings;

#ifdef PADLARK_SCENES
    scenes::register_all_scenes(engine);
#else
    engine.register_scene(start_scene, [](engine::Scene& scene) { scene.create_object("Main Camera"); });
#endif
    const std::string first = o.scene.empty() ? start_scene : o.scene;
    if (!engine.has_scene(first)) {
        std::cerr << "padlark: unknown scene \"" << first << "\"\n";
        return 2;
    }

    padlark::GameServices services;
    services.start(engine, o.config);
    engine.load_scene(first);

    if (!o.screenshot.empty()) {
        // A script first brings the game to the moment worth a picture.
        if (const int rc = run_script(engine, o); rc > 0) return rc;
#ifdef PADLARK_FRONT_END
        const padlark::FrontEnd front_end = padlark::load_front_end();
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
    const padlark::FrontEnd front_end = padlark::load_front_end();
    if (!front_end) {
        std::cerr << "padlark: " << front_end.error << "; running headless\n";
        return run_headless(engine, o);
    }
    sdl::WindowOptions wo;
    wo.width = width;
    wo.height = height;
    wo.fullscreen = o.fullscreen;
    wo.stop_requested = stop_requested;
    const int rc = front_end.run_window(engine, wo);
    return stop_requested() ? stopped_exit_code() : rc;
#else
    std::cerr << "padlark: this build has no window yet; running headless\n";
    return run_headless(engine, o);
#endif
}
