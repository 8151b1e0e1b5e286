#pragma once
// The pointer and keyboard as the UI sees them, before the game does. Pure (no
// SDL): the window loop translates SDL events into these calls, and tests drive
// them directly.
//
// A press over the UI (see ui_hit_test.h) is kept from the game's pointer. A
// click is a press and a release over the same widget: a button runs its
// handlers, a toggle flips, an input field takes the keyboard focus. Pressing
// anywhere else drops the focus. Dragging a scroll view (or turning the wheel
// over it) moves its content; a drag cancels the click it started on.
#include <set>
#include <string>
#include <string_view>

#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/sdl/ui_layout.h"

namespace engine {
class Engine;
class UiInputField;
}  // namespace engine

namespace sdl {

class UiPointer {
public:
    explicit UiPointer(engine::Engine& engine) : engine_(engine) {}

    // The layout last drawn: what the player saw when they pressed.
    void set_layout(const UiLayout* layout) { layout_ = layout; }

    void press(engine::Vec2 screen);
    void move(engine::Vec2 screen);
    void release(engine::Vec2 screen);
    void press_secondary(engine::Vec2 screen);
    void release_secondary();
    // Wheel steps over the point (positive: towards the top of the content).
    void wheel(engine::Vec2 screen, float steps);

    // Keys by name ("Escape", "Backspace", "A"). With an input field focused the
    // field takes editing keys and the game sees none; otherwise all go to the game.
    void key_down(std::string_view name);
    void key_up(std::string_view name);
    // Typed text (UTF-8), for the focused field.
    void text(std::string_view typed);

    // The focused input field, if it is still there and can take text.
    engine::UiInputField* focused_field() const;
    const engine::GameObject* focused_object() const;
    const engine::GameObject* pressed_object() const;
    void drop_focus() { focused_ = {}; }
    void focus(engine::GameObject& field);

private:
    bool layout_current() const;
    engine::GameObject* lookup(engine::ObjectId id) const;
    void click(engine::GameObject& widget);
    void focus_next();
    void scroll_by(int scroll_node, float pixels);

    engine::Engine& engine_;
    const UiLayout* layout_ = nullptr;
    engine::ObjectId pressed_{}, focused_{}, dragging_{};
    bool world_has_primary_ = false;
    bool world_has_secondary_ = false;
    bool dragged_ = false;
    engine::Vec2 press_at_{}, last_{};
    std::set<std::string, std::less<>> keys_to_field_;  // held keys the field took: their release is the field's too
};

// Drops the last UTF-8 character.
std::string without_last_character(std::string text);

}  // namespace sdl
