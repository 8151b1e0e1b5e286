/*
 * Runs frames and swaps scenes between them. A load_scene() made while in_frame_ is set only
 * records the name and raises interrupt_, which makes the remaining phases of the frame fall
 * through; the scene is replaced once the callbacks have returned. load_scene_async() records the
 * name without interrupting. Frames, callbacks, scene builds and the final scene teardown each run
 * in an ActiveEngine scope, so class-level state resolves to the right engine.
 */
#include "platform/engine/engine.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include <spdlog/spdlog.h>

#include "platform/engine/keep_awake.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/random.h"

namespace engine {
namespace {
// The live engines, the most recently constructed last.
std::vector<Engine*>& live_engines() {
    static std::vector<Engine*> live;
    return live;
}
// The engine running on this thread, set by ActiveEngine scopes.
thread_local Engine* t_active = nullptr;
}  // namespace

// Saving the previous engine lets scopes nest: a scope for B inside one for A gives A back when it
// ends.
ActiveEngine::ActiveEngine(Engine& engine) : previous_(t_active) { t_active = &engine; }
ActiveEngine::~ActiveEngine() { t_active = previous_; }

GameContext& active_context() { return Engine::active().context(); }
bool has_active_context() { return Engine::has_active(); }

std::size_t GameContext::next_slot() {
    // Numbers are shared by all contexts: slot_of() draws one per holder type, and each context
    // uses it as an index into its own vector.
    static std::atomic<std::size_t> next{0};
    return next++;
}

Engine::Engine(EngineOptions options)
    : resources_(options.assets),
      prefs_(std::make_unique<PreferenceStore>()),
      random_(std::make_unique<Random>(options.seed)),
      keep_awake_(std::make_unique<ScreenKeepAwake>()),
      profile_dir_(options.profile_dir),
      screen_size_(options.screen_size) {
    if (!profile_dir_.empty()) {
        // open() returns its error as text, empty on success. A failure is logged and construction
        // goes on.
        if (auto error = prefs_->open(profile_dir_); !error.empty()) spdlog::error("preferences: {}", error);
    }
    live_engines().push_back(this);
}

Engine::~Engine() {
    {
        // The scene is ended here rather than by member destruction, so that its components see
        // this engine's class-level fields even when a newer engine is alive.
        ActiveEngine self(*this);
        scene_.reset();  // components may still reach the engine while they shut down
    }
    auto& live = live_engines();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

Engine& Engine::active() {
    if (t_active) return *t_active;
    if (live_engines().empty()) {
        spdlog::critical("Engine::active() called with no engine alive: construct an engine::Engine first");
        std::abort();
    }
    return *live_engines().back();
}

bool Engine::has_active() { return t_active != nullptr || !live_engines().empty(); }

void Engine::register_scene(std::string name, SceneBuilder builder) { builders_[std::move(name)] = std::move(builder); }

bool Engine::has_scene(std::string_view name) const { return builders_.contains(name); }

const std::string& Engine::scene_name() const {
    static const std::string none;
    return scene_ ? scene_->name() : none;
}

Scene& Engine::scene() {
    if (!scene_) {
        spdlog::critical("Engine::scene() called before any scene was loaded: call load_scene() first");
        std::abort();
    }
    return *scene_;
}

RoutineClock Engine::clock() const {
    return {time_.scaled_ticks(), time_.real_ticks(), time_.frame_count(), time_.physics_step_count()};
}

void Engine::load_scene(std::string_view name) {
    if (!has_scene(name)) {
        spdlog::error("load_scene: no scene named \"{}\" is registered", name);
        return;
    }
    if (in_frame_) {
        // A later call in the same frame overwrites the name, so the last load_scene() wins, also
        // over an earlier load_scene_async().
        pending_load_ = std::string(name);
        pending_immediate_ = true;
        interrupt_ = true;
        return;
    }
    replace_scene(std::string(name));
}

void Engine::load_scene_async(std::string_view name) {
    if (!has_scene(name)) {
        spdlog::error("load_scene_async: no scene named \"{}\" is registered", name);
        return;
    }
    if (pending_immediate_) return;  // a load at once already replaces this scene
    pending_load_ = std::string(name);
}

void Engine::reload_scene() {
    if (scene_) load_scene(std::string(scene_->name()));
}

void Engine::replace_scene(const std::string& name) {
    const auto it = builders_.find(name);
    if (it == builders_.end()) return;
    ActiveEngine self(*this);
    scene_.reset();
    pending_load_.clear();
    pending_immediate_ = false;
    // Every build gets a new generation, so two loads of the same scene name can be told apart.
    scene_ = std::make_unique<Scene>(*this, name, ++generation_);
    RoutineClock::current() = clock();
    const bool was_in_frame = in_frame_;
    in_frame_ = true;  // a builder asking for another scene waits until it is done
    scene_->begin_build();
    it->second(*scene_);
    scene_->end_build();
    in_frame_ = was_in_frame;
    // The builder itself asked for another scene, so the one just built is replaced straight away.
    // Builders must not ask for each other in a circle, or this recursion would not end.
    if (pending_immediate_ && !in_frame_) {
        interrupt_ = false;
        // Passes a copy: replace_scene() clears pending_load_ before it hands the name to the new
        // Scene.
        replace_scene(std::string(pending_load_));
    }
}

void Engine::run_callback(const std::function<void()>& call) {
    ActiveEngine self(*this);
    // Inside a frame or another callback the outermost caller does the pending load. Replacing the
    // scene here would destroy objects whose code is still on the stack.
    if (in_frame_) {
        call();
        return;
    }
    in_frame_ = true;
    interrupt_ = false;
    call();
    in_frame_ = false;
    // Handles only loads asked for at once; an async one waits for the end of the next
    // run_frame().
    finish_pending_load();
}

void Engine::finish_pending_load() {
    if (pending_immediate_) {
        interrupt_ = false;
        replace_scene(std::string(pending_load_));
    }
}

void Engine::step_physics() {
    input_.begin_physics_step();
    RoutineClock::current() = clock();
    scene_->start_pending();
    // Each phase checks interrupt_ again, because the one before it may have asked for a scene
    // load.
    if (!interrupt_) scene_->fixed_update();
    if (!interrupt_) scene_->physics().update_triggers();
    if (!interrupt_) scene_->scheduler().after_physics_step(clock());
    // Runs even when the step was interrupted, so that it pairs with begin_physics_step().
    input_.end_physics_step();
}

void Engine::run_frame(Ticks real_frame_length) {
    ActiveEngine self(*this);
    in_frame_ = true;
    interrupt_ = false;
    time_.begin_frame(real_frame_length);
    RoutineClock::current() = clock();
    // Runs with or without a scene. A queued call that loads a scene sets interrupt_, and the old
    // scene's phases below are then skipped.
    queue_.drain();
    if (scene_ && !interrupt_) {
        while (!interrupt_ && time_.take_physics_step()) step_physics();
        // Needed besides the call in step_physics(): a frame may take no physics step, and a step
        // may add components that must start before update().
        if (!interrupt_) scene_->start_pending();
        if (!interrupt_) scene_->update();
        if (!interrupt_) scene_->scheduler().frame_phase(clock());
    }
    // Cleared before the swap, so that replace_scene() itself follows up a load the new scene's
    // builder asks for.
    in_frame_ = false;
    if (pending_immediate_) {
        finish_pending_load();
    } else if (!pending_load_.empty()) {
        replace_scene(std::string(pending_load_));
    }
    if (scene_) scene_->free_destroyed();
    interrupt_ = false;
}

void Engine::run_frames(int count, Ticks real_frame_length) {
    for (int i = 0; i < count; ++i) run_frame(real_frame_length);
}

void Engine::run_for(double seconds, Ticks frame) {
    // The last frame is cut to what remains: 100 ticks in frames of 30 run as 30, 30, 30 and 10.
    // The frame length must be positive for the clock to reach the end.
    const Ticks end = time_.real_ticks() + seconds_to_ticks(seconds);
    while (time_.real_ticks() < end) run_frame(std::min(frame, end - time_.real_ticks()));
}

void Engine::run_physics_steps(int n, Ticks frame) {
    const auto target = time_.physics_step_count() + static_cast<std::uint64_t>(n);
    // Bounded: with the time scale at 0 no step would ever come.
    for (int guard = 0; time_.physics_step_count() < target && guard < 1'000'000; ++guard) run_frame(frame);
}

}  // namespace engine
