#pragma once
// Player input as the game reads it. The front end (or the headless runner)
// feeds events in; the game reads states. A press or release is seen by the
// first physics step that runs after it, exactly once, even when no step runs in
// the frame it happened (time scale 0) or several steps run in one frame.
//
// A button press always lasts at least `min_held_steps` physics steps. A fast
// mouse click or a touch tap often goes down and up within one frame, shorter
// than a physics step; rules that act on the step after the one that first saw
// the press (the pointer test of a held press, say) would never see such a
// click. So a release that comes sooner is kept back: the press reads as held
// until it has been seen that many steps, and the release is seen by the step
// after, just as if the button had been held that long.
#include <set>
#include <string>
#include <string_view>

#include "platform/engine/math.h"

namespace engine {

class Input {
public:
    static constexpr int min_held_steps = 2;

    // --- fed by the front end or the runner; pointer positions are screen pixels
    void press_primary(Vec2 screen);
    void move_pointer(Vec2 screen);
    void release_primary();
    void press_secondary(Vec2 screen);
    void release_secondary();
    void key_down(std::string_view name);
    void key_up(std::string_view name);

    // --- read by the game inside physics steps
    bool primary_went_down() const { return primary_.step_down; }
    bool primary_held() const { return primary_.step_held; }
    bool primary_went_up() const { return primary_.step_up; }
    bool secondary_went_down() const { return secondary_.step_down; }
    bool secondary_held() const { return secondary_.step_held; }
    bool key_went_down(std::string_view name) const;
    bool key_held(std::string_view name) const;
    Vec2 pointer_position() const { return pointer_; }

    // --- engine side
    void begin_physics_step();  // makes the pending edges visible to this step
    void end_physics_step();    // and retires them

private:
    // One button: what the hand does, and what the physics steps see of it.
    struct Button {
        bool down = false;              // the hand holds it now
        bool pending_down = false;      // went down since the last step
        bool pending_up = false;        // went up, and the press has lasted long enough
        bool release_waiting = false;   // went up before the press had lasted long enough
        int steps_held = 0;             // steps that have seen this press held
        bool step_down = false, step_held = false, step_up = false;  // as the current step sees it

        void press();
        void release();
        void begin_step();
        void end_step();
        bool held_for_steps() const { return down || release_waiting; }
    };
    Button primary_, secondary_;
    Vec2 pointer_{};
    std::set<std::string, std::less<>> keys_held_, keys_pending_, keys_step_;
};

}  // namespace engine
