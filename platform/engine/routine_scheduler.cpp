/*
 * Drives routines and timers from two walks, after_physics_step and frame_phase, which visit
 * entries in the order they were added and run those that are due. Stopping or cancelling only
 * marks an entry; sweep frees the marked ones once resuming_depth_ is back to 0, since game code
 * may start, stop or cancel anything, itself included, in the middle of a walk. The caller's clock
 * is published before a routine or timer call runs, so new waits are measured from it.
 */
#include "platform/engine/routine_scheduler.h"

#include <algorithm>

namespace engine {

// Starting a name already in use adds a second entry beside the first. A routine that ends without
// waiting is freed by the sweep here, unless a walk is under way.
void RoutineScheduler::start(Component* owner, std::string name, Routine routine, const RoutineClock& now) {
    entries_.push_back(Entry{owner, std::move(name), std::move(routine)});
    // Runs at once up to its first wait, like a function call.
    resume(entries_.back(), now);
    sweep();
}

void RoutineScheduler::resume(Entry& e, const RoutineClock& now) {
    if (e.stopped || e.routine.done()) return;
    RoutineClock::current() = now;
    // If the routine suspends without filling in a wait, kind none makes it due in the next frame
    // phase.
    e.routine.wait() = {};
    // A counter, not a flag, because calls nest: a routine resumed by frame_phase that starts
    // another brings it to 3.
    ++resuming_depth_;
    e.routine.resume();
    --resuming_depth_;
    if (e.routine.done()) e.stopped = true;
}

// A routine that stops itself still runs on to its next suspension and is then not resumed.
void RoutineScheduler::stop(const Component* owner, std::string_view name) {
    for (auto& e : entries_)
        if (e.owner == owner && e.name == name) e.stopped = true;
    sweep();
}

void RoutineScheduler::stop_all(const Component* owner) {
    for (auto& e : entries_)
        if (e.owner == owner) e.stopped = true;
    sweep();
}

bool RoutineScheduler::running(const Component* owner, std::string_view name) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.owner == owner && e.name == name && !e.stopped; });
}

void RoutineScheduler::add_timer(Component* owner, std::string name, Ticks first_at, Ticks period,
                                 std::function<void()> call) {
    timers_.push_back(Timer{owner, std::move(name), first_at, period, std::move(call)});
}

void RoutineScheduler::cancel_timer(const Component* owner, std::string_view name) {
    for (auto& t : timers_)
        if (t.owner == owner && t.name == name) t.cancelled = true;
    sweep();
}

void RoutineScheduler::cancel_all_timers(const Component* owner) {
    for (auto& t : timers_)
        if (t.owner == owner) t.cancelled = true;
    sweep();
}

void RoutineScheduler::after_physics_step(const RoutineClock& now) {
    // An empty list has no last entry to take below.
    if (entries_.empty()) return;
    ++resuming_depth_;  // hold sweeps: entries must stay put while we walk them
    // Only routines that existed before this pass; ones started during it wait for the next.
    auto last = std::prev(entries_.end());
    for (auto it = entries_.begin();; ++it) {
        Entry& e = *it;
        // An empty Routine has no promise to read, so a default wait, which never matches, stands
        // in.
        const RoutineWait& w = e.routine.valid() ? e.routine.wait() : RoutineWait{};
        // A wait begun at step 7 has after = 7 and ends once the step is 8.
        if (!e.stopped && w.kind == RoutineWait::Kind::next_physics_step && now.step > w.after) resume(e, now);
        if (it == last) break;
    }
    --resuming_depth_;
    sweep();
}

void RoutineScheduler::frame_phase(const RoutineClock& now) {
    ++resuming_depth_;  // hold sweeps: entries and timers must stay put while we walk them
    if (!entries_.empty()) {
        auto last = std::prev(entries_.end());
        for (auto it = entries_.begin();; ++it) {
            Entry& e = *it;
            if (!e.stopped && e.routine.valid()) {
                const RoutineWait& w = e.routine.wait();
                bool due = false;
                switch (w.kind) {
                    case RoutineWait::Kind::none: due = true; break;
                    case RoutineWait::Kind::scaled_until: due = now.scaled >= w.until; break;
                    case RoutineWait::Kind::real_until: due = now.real >= w.until; break;
                    case RoutineWait::Kind::next_frame: due = now.frame > w.after; break;
                    case RoutineWait::Kind::next_physics_step: due = false; break;
                    // An empty predicate counts as true.
                    case RoutineWait::Kind::predicate: due = !w.predicate || w.predicate(); break;
                }
                if (due) resume(e, now);
            }
            if (it == last) break;
        }
    }
    // Timers come after routines, so one added by a routine above can fire in this same phase.
    if (!timers_.empty()) {
        auto last = std::prev(timers_.end());
        for (auto it = timers_.begin();; ++it) {
            // A period shorter than the frame fires more than once, up to a bound.
            for (int fired = 0; fired < 64 && !it->cancelled && now.scaled >= it->next_at; ++fired) {
                auto call = it->call;  // the call may cancel this very timer
                // Counts on from the due time, not from now, so the rhythm does not drift: next_at
                // 10 with period 10 at time 35 fires three times and leaves 40.
                if (it->period > 0) {
                    it->next_at += it->period;
                } else {
                    it->cancelled = true;
                }
                RoutineClock::current() = now;
                if (call) call();
            }
            if (it == last) break;
        }
    }
    --resuming_depth_;
    sweep();
}

void RoutineScheduler::sweep() {
    if (resuming_depth_ > 0) return;  // never free a coroutine frame that is running
    entries_.remove_if([](const Entry& e) { return e.stopped; });
    timers_.remove_if([](const Timer& t) { return t.cancelled; });
}

void RoutineScheduler::clear() {
    for (auto& e : entries_) e.stopped = true;
    for (auto& t : timers_) t.cancelled = true;
    // Inside a walk the marks are enough; the sweep that ends the walk frees the entries.
    if (resuming_depth_ == 0) {
        entries_.clear();
        timers_.clear();
    }
}

std::size_t RoutineScheduler::routine_count() const {
    // Stopped entries may still sit in the list until a sweep, so its size would count too many.
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.stopped; }));
}

}  // namespace engine
