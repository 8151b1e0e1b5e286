#include "platform/engine/input.h"

namespace engine {

void Input::press_primary(Vec2 screen) {
    pointer_ = screen;
    if (!primary_held_) pending_.primary_down = true;
    primary_held_ = true;
}

void Input::move_pointer(Vec2 screen) { pointer_ = screen; }

void Input::release_primary() {
    if (primary_held_) pending_.primary_up = true;
    primary_held_ = false;
}

void Input::press_secondary(Vec2 screen) {
    pointer_ = screen;
    if (!secondary_held_) pending_.secondary_down = true;
    secondary_held_ = true;
}

void Input::release_secondary() { secondary_held_ = false; }

void Input::key_down(std::string_view name) {
    if (!keys_held_.contains(name)) keys_pending_.emplace(name);
    keys_held_.emplace(name);
}

void Input::key_up(std::string_view name) {
    if (auto it = keys_held_.find(name); it != keys_held_.end()) keys_held_.erase(it);
}

bool Input::key_went_down(std::string_view name) const { return keys_step_.contains(name); }
bool Input::key_held(std::string_view name) const { return keys_held_.contains(name); }

void Input::begin_physics_step() {
    step_ = pending_;
    // A press released before any step ran still counts as held in the step that sees it.
    step_.primary_held = primary_held_ || pending_.primary_down;
    pending_ = {};
    keys_step_.swap(keys_pending_);
    keys_pending_.clear();
}

void Input::end_physics_step() {
    step_ = {};
    step_.primary_held = primary_held_;
    keys_step_.clear();
}

}  // namespace engine
