#pragma once
// Resumable routines: C++20 coroutines that a component starts and the engine
// resumes when their wait is over.
//
//   engine::Routine Door::open_slowly() {
//       co_await engine::WaitForSeconds{0.7};      // scaled game time
//       co_await engine::WaitForRealSeconds{2};    // goes on while the time scale is 0
//       co_await engine::NextFrame{};
//       co_await engine::NextPhysicsStep{};
//       co_await engine::WaitUntil{[&] { return ready; }};
//   }
//   start_routine("open_slowly", open_slowly());
//
// A routine runs synchronously from its start until its first co_await, like a
// function call. Pass arguments by value: a routine outlives the caller's frame.
#include <coroutine>
#include <functional>
#include <utility>

#include "platform/engine/time.h"

namespace engine {

// What a suspended routine waits for.
struct RoutineWait {
    enum class Kind { none, scaled_until, real_until, next_frame, next_physics_step, predicate };
    Kind kind = Kind::none;
    Ticks until = 0;              // for scaled_until / real_until
    std::uint64_t after = 0;      // frame or step counter that must be passed
    std::function<bool()> predicate;
};

class Routine {
public:
    struct promise_type {
        RoutineWait wait;
        Routine get_return_object() { return Routine{std::coroutine_handle<promise_type>::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() noexcept;  // a routine that throws is logged and ended
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : handle_(h) {}
    Routine(Routine&& o) noexcept : handle_(std::exchange(o.handle_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            handle_ = std::exchange(o.handle_, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { reset(); }

    bool valid() const { return static_cast<bool>(handle_); }
    bool done() const { return !handle_ || handle_.done(); }
    RoutineWait& wait() { return handle_.promise().wait; }
    void resume() {
        if (handle_ && !handle_.done()) handle_.resume();
    }

private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }
    Handle handle_;
};

// The clock values awaiters need; the scheduler sets the active engine's one
// before resuming its routines.
struct RoutineClock {
    Ticks scaled = 0, real = 0;
    std::uint64_t frame = 0, step = 0;
    static RoutineClock& current();
};

namespace detail {
template <class F>
struct WaitAwaiter {
    F fill;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Routine::Handle h) { fill(h.promise().wait); }
    void await_resume() const noexcept {}
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class F>
WaitAwaiter(F) -> WaitAwaiter<F>;
}  // namespace detail

// Waits `seconds` of scaled game time (stands still while the time scale is 0).
struct WaitForSeconds {
    double seconds;
    auto operator co_await() const {
        const Ticks until = RoutineClock::current().scaled + seconds_to_ticks(seconds);
        return detail::WaitAwaiter{[until](RoutineWait& w) { w = {RoutineWait::Kind::scaled_until, until, 0, {}}; }};
    }
};

// Waits `seconds` of real time, whatever the time scale.
struct WaitForRealSeconds {
    double seconds;
    auto operator co_await() const {
        const Ticks until = RoutineClock::current().real + seconds_to_ticks(seconds);
        return detail::WaitAwaiter{[until](RoutineWait& w) { w = {RoutineWait::Kind::real_until, until, 0, {}}; }};
    }
};

// Resumes in the next frame's routine phase.
struct NextFrame {
    auto operator co_await() const {
        const auto frame = RoutineClock::current().frame;
        return detail::WaitAwaiter{[frame](RoutineWait& w) { w = {RoutineWait::Kind::next_frame, 0, frame, {}}; }};
    }
};

// Resumes right after the next physics step.
struct NextPhysicsStep {
    auto operator co_await() const {
        const auto step = RoutineClock::current().step;
        return detail::WaitAwaiter{[step](RoutineWait& w) { w = {RoutineWait::Kind::next_physics_step, 0, step, {}}; }};
    }
};

// Resumes in the first frame in which `predicate` returns true.
struct WaitUntil {
    std::function<bool()> predicate;
    auto operator co_await() const {
        auto p = predicate;
        return detail::WaitAwaiter{[p](RoutineWait& w) { w = {RoutineWait::Kind::predicate, 0, 0, p}; }};
    }
};

}  // namespace engine
