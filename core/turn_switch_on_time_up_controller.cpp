#include "core/turn_switch_on_time_up_controller.h"

#include <algorithm>

#include "core/frog_controller.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui_widgets.h"

std::vector<engine::Event<std::string>*>& TurnSwitchOnTimeUpController::sources() {
    static std::vector<engine::Event<std::string>*> list{&FrogController::OnPlayerTurnTimerEnd};
    return list;
}

void TurnSwitchOnTimeUpController::listen_also_to(engine::Event<std::string>& source) {
    auto& list = sources();
    if (std::find(list.begin(), list.end(), &source) == list.end()) list.push_back(&source);
}

void TurnSwitchOnTimeUpController::on_enable() {
    for (auto* ev : sources())
        subscriptions_.emplace_back(ev, ev->subscribe([this](std::string name) { ShowTurnSwitchPopUp(name); }));
}

void TurnSwitchOnTimeUpController::on_disable() {
    for (auto& [ev, id] : subscriptions_) ev->unsubscribe(id);
    subscriptions_.clear();
}

void TurnSwitchOnTimeUpController::ShowTurnSwitchPopUp(std::string playerWithCurrentTurn) {
    engine().time().set_time_scale(0);
    if (TurnSwitchText) TurnSwitchText->text = "Time's up. " + playerWithCurrentTurn + " is now the current player";
    if (TurnSwitchPopup) TurnSwitchPopup->set_active(true);
    if (TurnSwitchSound) TurnSwitchSound->play();
    start_routine("ShowPopUpForSeconds", ShowPopUpForSeconds(2));
}

engine::Routine TurnSwitchOnTimeUpController::ShowPopUpForSeconds(float popUpDisplayInteval) {
    co_await engine::WaitForRealSeconds{popUpDisplayInteval};
    HideTurnSwitchPopUp();
}

void TurnSwitchOnTimeUpController::HideTurnSwitchPopUp() {
    engine().time().set_time_scale(1);
    if (TurnSwitchPopup) TurnSwitchPopup->set_active(false);
}
