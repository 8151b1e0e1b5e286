/*
 * Turns input events into the states one physics step sees. Events only set the current state and
 * pending edges; begin_physics_step moves those edges into the step's view, and end_physics_step
 * clears them and counts held steps. The two must be called in pairs around each step.
 */
#include "platform/engine/input.h"

namespace engine {

void Input::Button::press() {
    if (release_waiting) {
        // Pressed again before the last quick press was over: the two are one press.
        release_waiting = false;
    } else if (!down) {
        pending_down = true;
        steps_held = 0;
    }
    down = true;
}

void Input::Button::release() {
    if (!down) return;
    down = false;
    if (steps_held >= min_held_steps) pending_up = true;
    else release_waiting = true;
}

void Input::Button::begin_step() {
    step_down = pending_down;
    step_up = pending_up;
    step_held = held_for_steps();
    pending_down = pending_up = false;
}

void Input::Button::end_step() {
    if (step_held) ++steps_held;
    // With a minimum of 2, a click that ends before step 1 reads as held in steps 1 and 2, and
    // step 3 sees the release.
    if (release_waiting && steps_held >= min_held_steps) {
        release_waiting = false;
        pending_up = true;
    }
    step_down = step_up = false;
    step_held = held_for_steps();
}

void Input::press_primary(Vec2 screen) {
    pointer_ = screen;
    primary_.press();
}

void Input::move_pointer(Vec2 screen) { pointer_ = screen; }

void Input::release_primary() { primary_.release(); }

void Input::press_secondary(Vec2 screen) {
    pointer_ = screen;
    secondary_.press();
}

void Input::release_secondary() { secondary_.release(); }

void Input::key_down(std::string_view name) {
    // A repeated key_down for a held key adds no new edge.
    if (!keys_held_.contains(name)) keys_pending_.emplace(name);
    keys_held_.emplace(name);
}

// Keys have no minimum hold: after a quick tap the next step sees key_went_down true but key_held
// false.
void Input::key_up(std::string_view name) {
    if (auto it = keys_held_.find(name); it != keys_held_.end()) keys_held_.erase(it);
}

bool Input::key_went_down(std::string_view name) const { return keys_step_.contains(name); }
bool Input::key_held(std::string_view name) const { return keys_held_.contains(name); }

void Input::begin_physics_step() {
    primary_.begin_step();
    secondary_.begin_step();
    keys_step_.swap(keys_pending_);
    keys_pending_.clear();
}

void Input::end_physics_step() {
    primary_.end_step();
    secondary_.end_step();
    keys_step_.clear();
}

}  // namespace engine
