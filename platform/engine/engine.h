#pragma once
// The engine: one per game. It owns the loaded scene, the clock, input, the
// preference store, settings, resources, random source, main-thread queue and
// the game's context (its class-level fields and services, game_context.h), and
// runs frames. One thread runs all of it; several engines may live in one
// process (tests, bots) and never share state.
//
// A frame: queued network replies run; as many physics steps as the scaled time
// allows (start() of new components, fixed_update(), routines waiting for the
// step, trigger enter/exit); update(); routines whose waits are over and due
// timed calls; a pending scene load; objects destroyed in the frame are freed.
// Drawing comes after, from the front end.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/engine/game_context.h"
#include "platform/engine/input.h"
#include "platform/engine/main_thread_queue.h"
#include "platform/engine/math.h"
#include "platform/engine/resources.h"
#include "platform/engine/scene.h"
#include "platform/engine/settings.h"
#include "platform/engine/time.h"

namespace engine {

class PreferenceStore;
class Random;
class ScreenKeepAwake;

using SceneBuilder = std::function<void(Scene&)>;

struct EngineOptions {
    std::uint64_t seed = 0;         // 0: seeded from the system
    std::string profile_dir;        // empty: preferences in memory only
    std::filesystem::path assets = Resources::default_root();
    Vec2 screen_size{1280, 720};    // until the front end reports its window
};

class Engine {
public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // The engine whose frame, scene load or callback is running on this thread;
    // outside all of them, the one an ActiveEngine scope names, else the most
    // recently constructed live engine. Class-level fields and installed
    // services (ClassField, GameContext) resolve through it.
    static Engine& active();
    static bool has_active();
    // The same as active(), under the name older code uses.
    static Engine& current() { return active(); }
    static bool has_current() { return has_active(); }

    // The game's state that outlives scene loads.
    GameContext& context() { return context_; }

    // --- scenes
    void register_scene(std::string name, SceneBuilder builder);
    bool has_scene(std::string_view name) const;
    // At once: outside a frame the scene is replaced before the call returns; from
    // inside a frame (a button, a routine) it is replaced as soon as the running
    // callback returns, and nothing more of the old scene runs.
    void load_scene(std::string_view name);
    // In the background: the load takes effect after the current frame.
    void load_scene_async(std::string_view name);
    void reload_scene();
    const std::string& scene_name() const;
    Scene& scene();
    bool has_scene_loaded() const { return scene_ != nullptr; }

    // --- frames
    void run_frame(Ticks real_frame_length);
    void run_frames(int count, Ticks real_frame_length);
    // Runs frames of `frame` length until `seconds` of clock time have passed.
    void run_for(double seconds, Ticks frame);
    // Runs frames until exactly `n` more physics steps have run (time scale must be > 0).
    void run_physics_steps(int n, Ticks frame);
    bool in_frame() const { return in_frame_; }
    // Runs `call` as the engine runs its own callbacks: a scene load it asks for
    // waits until it returns. Buttons use it, so a click handler that loads a
    // scene never runs on in a scene that is gone.
    void run_callback(const std::function<void()>& call);
    // True when a scene change interrupts the frame being run.
    bool frame_interrupted() const { return interrupt_; }

    // --- leaving the game: a quit button asks, the front end (or runner) stops
    void request_quit() { quit_requested_ = true; }
    bool quit_requested() const { return quit_requested_; }

    // --- services
    Time& time() { return time_; }
    Input& input() { return input_; }
    PreferenceStore& prefs() { return *prefs_; }
    Random& random() { return *random_; }
    Settings& settings() { return settings_; }
    Resources& resources() { return resources_; }
    MainThreadQueue& main_thread() { return queue_; }
    ScreenKeepAwake& keep_awake() { return *keep_awake_; }
    Vec2 screen_size() const { return screen_size_; }
    void set_screen_size(Vec2 s) { screen_size_ = s; }
    const std::string& profile_dir() const { return profile_dir_; }
    // The persistent-data folder (saved games): the profile folder.
    const std::string& persistent_data_path() const { return profile_dir_; }

    // A clock snapshot for routines started now.
    RoutineClock clock() const;

private:
    friend class ActiveEngine;
    void replace_scene(const std::string& name);
    void step_physics();
    void finish_pending_load();

    GameContext context_;  // first in, last out: scene components reach it while they end
    Time time_;
    Input input_;
    Settings settings_;
    Resources resources_;
    MainThreadQueue queue_;
    std::unique_ptr<PreferenceStore> prefs_;
    std::unique_ptr<Random> random_;
    std::unique_ptr<ScreenKeepAwake> keep_awake_;
    std::string profile_dir_;
    Vec2 screen_size_;

    std::map<std::string, SceneBuilder, std::less<>> builders_;
    std::unique_ptr<Scene> scene_;
    std::uint32_t generation_ = 0;
    std::string pending_load_;
    bool pending_immediate_ = false;
    bool in_frame_ = false;
    bool interrupt_ = false;
    bool quit_requested_ = false;
};

// Makes `engine` the active engine of this thread until the scope ends. The
// engine opens one around everything it runs; a test that drives two engines
// opens one to read or set the class-level fields of either.
class ActiveEngine {
public:
    explicit ActiveEngine(Engine& engine);
    ~ActiveEngine();
    ActiveEngine(const ActiveEngine&) = delete;
    ActiveEngine& operator=(const ActiveEngine&) = delete;

private:
    Engine* previous_;
};

}  // namespace engine
