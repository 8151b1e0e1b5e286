/*
 * Polls Escape on the fixed step and turns it into at most one successful click. Waiting panels
 * are tested first, then the closable ones from the back of the list, then the quit buttons in the
 * order given.
 */
#include "scenes/panel_keys.h"

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

namespace {
bool shown(const engine::GameObject* o) { return o && o->active_in_hierarchy(); }
}  // namespace

void PanelKeys::fixed_update() {
    if (engine().input().key_went_down("Escape")) escape();
}

bool PanelKeys::click(const std::string& name) {
    for (const auto& o : scene().objects())
        if (o->name() == name && o->active_in_hierarchy())
            if (auto* b = o->get_component<engine::UiButton>(); b && b->click()) return true;
    return false;
}

void PanelKeys::escape() {
    for (const engine::GameObject* w : waiting)
        if (shown(w)) return;
    for (auto it = closable.rbegin(); it != closable.rend(); ++it)
        if (shown(it->panel)) {
            // The result is ignored: even if this button cannot be clicked, the quit question is
            // not asked while the panel shows.
            click(it->button);
            return;
        }
    if (quit_buttons)
        for (const std::string& name : quit_buttons())
            if (click(name)) return;
}
