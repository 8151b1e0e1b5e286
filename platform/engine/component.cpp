/*
 * Passes a component's routines and timed calls to its scene's scheduler, with the component
 * itself as the key, so equal names on two components stay apart. New work is accepted only while
 * live_ is set; GameObject::refresh_live_state() maintains that flag and drops the work when it
 * goes false.
 */
#include "platform/engine/component.h"

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace engine {

// owner_ is null until the object attaches the component, so neither accessor may be used in a
// constructor.
Scene& Component::scene() const { return owner_->scene(); }
Engine& Component::engine() const { return owner_->scene().engine(); }

void Component::set_enabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    // Changing the flag need not run a hook: on an inactive object, or before awake, the component
    // stays not live.
    owner_->refresh_live_state();
}

bool Component::is_active_and_enabled() const { return live_; }

void Component::start_routine(std::string name, Routine routine) {
    if (!live_ || !routine.valid()) return;  // like a disabled object: the routine never runs
    scene().scheduler().start(this, std::move(name), std::move(routine), engine().clock());
}

void Component::stop_routine(std::string_view name) { scene().scheduler().stop(this, name); }
void Component::stop_all_routines() { scene().scheduler().stop_all(this); }
bool Component::is_routine_running(std::string_view name) const { return scene().scheduler().running(this, name); }

void Component::invoke(std::string name, double delay, std::function<void()> call) {
    if (!live_) return;
    const Ticks at = engine().time().scaled_ticks() + seconds_to_ticks(delay);
    // The 0 is the period and marks a single call; invoke_repeating() passes at least 1.
    scene().scheduler().add_timer(this, std::move(name), at, 0, std::move(call));
}

void Component::invoke_repeating(std::string name, double first_delay, double period, std::function<void()> call) {
    if (!live_) return;
    const Ticks at = engine().time().scaled_ticks() + seconds_to_ticks(first_delay);
    Ticks p = seconds_to_ticks(period);
    if (p <= 0) p = 1;  // a zero period would fire forever within one frame
    scene().scheduler().add_timer(this, std::move(name), at, p, std::move(call));
}

void Component::cancel_invoke(std::string_view name) { scene().scheduler().cancel_timer(this, name); }
void Component::cancel_all_invokes() { scene().scheduler().cancel_all_timers(this); }

}  // namespace engine
