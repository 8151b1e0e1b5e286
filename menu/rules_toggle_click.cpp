#include "menu/rules_toggle_click.h"

#include "core/game_constants.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

namespace {
// Only a start this soon after the program itself started counts as a launch.
constexpr double launch_window_seconds = 5;
}  // namespace

void RulesToggleClick::start() {
    const int declined = engine().prefs().get_int(PrefKeys::ToggleVal, 0);
    if (declined == 0 && engine().time().real_time() <= launch_window_seconds) {
        if (togglebtn) togglebtn->set_active(true);
        if (toggle) toggle->set_is_on(false);
        if (padlarkRulesPanel) padlarkRulesPanel->set_active(true);
    } else if (declined == 1) {
        if (toggle) toggle->set_is_on(true);
        if (padlarkRulesPanel) padlarkRulesPanel->set_active(false);
    }
}

void RulesToggleClick::ToggleClick() {
    engine().prefs().set_int(PrefKeys::ToggleVal, toggle && toggle->is_on() ? 1 : 0);
}

// Pointer edges are seen inside physics steps.
void RulesToggleClick::fixed_update() {
    if (engine().input().secondary_went_down()) engine().prefs().delete_key(PrefKeys::ToggleVal);
}
