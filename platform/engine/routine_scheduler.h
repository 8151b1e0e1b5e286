#pragma once
// Keeps a scene's running routines and timed calls and resumes them when their
// waits are over. Owned by the scene; everything in it dies with the scene.
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <string_view>

#include "platform/engine/routine.h"

namespace engine {

class Component;

class RoutineScheduler {
public:
    void start(Component* owner, std::string name, Routine routine, const RoutineClock& now);
    void stop(const Component* owner, std::string_view name);
    void stop_all(const Component* owner);
    bool running(const Component* owner, std::string_view name) const;

    void add_timer(Component* owner, std::string name, Ticks first_at, Ticks period, std::function<void()> call);
    void cancel_timer(const Component* owner, std::string_view name);
    void cancel_all_timers(const Component* owner);

    // Resumes routines waiting for the physics step just run.
    void after_physics_step(const RoutineClock& now);
    // Resumes routines whose time, frame or condition has come, and fires due timers.
    void frame_phase(const RoutineClock& now);

    void clear();
    std::size_t routine_count() const;
    std::size_t timer_count() const { return timers_.size(); }

private:
    struct Entry {
        Component* owner;
        std::string name;
        Routine routine;
        bool stopped = false;
    };
    struct Timer {
        Component* owner;
        std::string name;
        Ticks next_at;
        Ticks period;  // 0: once
        std::function<void()> call;
        bool cancelled = false;
    };
    void resume(Entry& e, const RoutineClock& now);
    void sweep();

    std::list<Entry> entries_;  // list: resuming one routine may start others
    std::list<Timer> timers_;
    int resuming_depth_ = 0;
};

}  // namespace engine
