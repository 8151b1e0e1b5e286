/*
 * Subscribes to the time-out events when enabled, and on each one stops the game's time, shows the
 * pop-up and starts a routine that undoes both. The list of events belongs to the active game's
 * context and is shared there, while each component keeps its own subscriptions and its own
 * frozen_ flag. on_enable reads the list once, so a source added later is heard only from the next
 * enabling.
 */
#include "core/turn_switch_on_time_up_controller.h"

#include <algorithm>

#include "core/frog_controller.h"
#include "core/game_sound.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui_widgets.h"

namespace {
// The time-out notifications the pop-up listens to in one game.
struct TimeUpSources {
    std::vector<engine::Event<std::string>*> list;
};
}  // namespace

std::vector<engine::Event<std::string>*>& TurnSwitchOnTimeUpController::sources() {
    auto& list = engine::active_context().get<TimeUpSources>().list;
    // Filled on first use, so FrogController's event is in the list whichever caller comes first.
    if (list.empty()) list.push_back(&FrogController::OnPlayerTurnTimerEnd.get());
    return list;
}

void TurnSwitchOnTimeUpController::listen_also_to(engine::Event<std::string>& source) {
    auto& list = sources();
    // A source listed twice would be subscribed twice and show the pop-up twice for one time-out.
    if (std::find(list.begin(), list.end(), &source) == list.end()) list.push_back(&source);
}

void TurnSwitchOnTimeUpController::on_enable() {
    for (auto* ev : sources())
        subscriptions_.emplace_back(ev, ev->subscribe([this](std::string name) { ShowTurnSwitchPopUp(name); }));
}

void TurnSwitchOnTimeUpController::on_disable() {
    // The handlers capture this, so they must be gone before the component is.
    for (auto& [ev, id] : subscriptions_) ev->unsubscribe(id);
    subscriptions_.clear();
    // Leaving the scene while the pop-up holds the game still (a quit button works
    // at time scale 0) must not leave the next scene frozen.
    if (frozen_) engine().time().set_time_scale(1);
    frozen_ = false;
}

void TurnSwitchOnTimeUpController::ShowTurnSwitchPopUp(std::string playerWithCurrentTurn) {
    engine().time().set_time_scale(0);
    frozen_ = true;
    if (TurnSwitchText) TurnSwitchText->text = "Time's up. " + playerWithCurrentTurn + " is now the current player";
    if (TurnSwitchPopup) TurnSwitchPopup->set_active(true);
    game_sound::play(TurnSwitchSound);
    start_routine("ShowPopUpForSeconds", ShowPopUpForSeconds(2));
}

engine::Routine TurnSwitchOnTimeUpController::ShowPopUpForSeconds(float popUpDisplayInteval) {
    // Scaled time stands still at time scale 0, so only a wait in real seconds can end the freeze.
    co_await engine::WaitForRealSeconds{popUpDisplayInteval};
    HideTurnSwitchPopUp();
}

void TurnSwitchOnTimeUpController::HideTurnSwitchPopUp() {
    engine().time().set_time_scale(1);
    frozen_ = false;
    if (TurnSwitchPopup) TurnSwitchPopup->set_active(false);
}
