#pragma once
// Player input as the game reads it. The front end (or the headless runner)
// feeds events in; the game reads states. A press or release is seen by the
// first physics step that runs after it, exactly once, even when no step runs in
// the frame it happened (time scale 0) or several steps run in one frame.
#include <set>
#include <string>
#include <string_view>

#include "platform/engine/math.h"

namespace engine {

class Input {
public:
    // --- fed by the front end or the runner; pointer positions are screen pixels
    void press_primary(Vec2 screen);
    void move_pointer(Vec2 screen);
    void release_primary();
    void press_secondary(Vec2 screen);
    void release_secondary();
    void key_down(std::string_view name);
    void key_up(std::string_view name);

    // --- read by the game inside physics steps
    bool primary_went_down() const { return step_.primary_down; }
    bool primary_held() const { return step_.primary_held; }
    bool primary_went_up() const { return step_.primary_up; }
    bool secondary_went_down() const { return step_.secondary_down; }
    bool secondary_held() const { return secondary_held_; }
    bool key_went_down(std::string_view name) const;
    bool key_held(std::string_view name) const;
    Vec2 pointer_position() const { return pointer_; }

    // --- engine side
    void begin_physics_step();  // makes the pending edges visible to this step
    void end_physics_step();    // and retires them

private:
    struct Edges {
        bool primary_down = false, primary_up = false, primary_held = false, secondary_down = false;
    };
    Edges pending_, step_;
    bool primary_held_ = false, secondary_held_ = false;
    Vec2 pointer_{};
    std::set<std::string, std::less<>> keys_held_, keys_pending_, keys_step_;
};

}  // namespace engine
