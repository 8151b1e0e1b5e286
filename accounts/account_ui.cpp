/*
 * Wraps widget access in null tests and counts the seconds a backend request may stay unanswered.
 */
#include "accounts/account_ui.h"

#include "platform/engine/ui_widgets.h"

namespace accounts {

void show(engine::GameObject* panel, bool on) {
    if (panel) panel->set_active(on);
}

bool shown(const engine::GameObject* panel) { return panel && panel->active_in_hierarchy(); }

void set_text(engine::UiText* text, std::string_view value) {
    if (text) text->text = std::string(value);
}

void set_color(engine::UiText* text, engine::Color color) {
    if (text) text->color = color;
}

void clear(engine::UiInputField* field) {
    if (field) field->set_text("");
}

std::string text_of(const engine::UiInputField* field) { return field ? field->text : std::string(); }

bool busy_limit_passed(bool& checkTimer, float& time, engine::GameObject* busy, double frame_seconds) {
    // Nothing is added while the indicator is hidden, so a failure handler that only hides it
    // stops the count too.
    if (!checkTimer || !shown(busy)) return false;
    time += static_cast<float>(frame_seconds);
    // Exactly 30 still waits; 29.75 plus a frame of 0.5 gives 30.25 and ends it.
    if (time <= busy_limit_seconds) return false;
    checkTimer = false;
    show(busy, false);
    return true;
}

}  // namespace accounts
