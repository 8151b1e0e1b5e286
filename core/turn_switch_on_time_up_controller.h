#pragma once
// The time-up pop-up: when a turn times out the board freezes for two real
// seconds while the pop-up names the player whose turn begins.
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/events.h"

namespace engine {
class AudioSource;
class GameObject;
class UiText;
}  // namespace engine

class TurnSwitchOnTimeUpController : public engine::Component {
public:
    engine::GameObject* TurnSwitchPopup = nullptr;
    engine::UiText* TurnSwitchText = nullptr;
    engine::AudioSource* TurnSwitchSound = nullptr;

    void on_enable() override;
    void on_disable() override;

    void ShowTurnSwitchPopUp(std::string playerWithCurrentTurn);
    engine::Routine ShowPopUpForSeconds(float popUpDisplayInteval);
    void HideTurnSwitchPopUp();

    // Time-out events listened to besides FrogController's, in the active game
    // (the online controller adds its own once, at start-up).
    static void listen_also_to(engine::Event<std::string>& source);

private:
    static std::vector<engine::Event<std::string>*>& sources();
    std::vector<std::pair<engine::Event<std::string>*, engine::SubscriptionId>> subscriptions_;
    bool frozen_ = false;  // this pop-up set the time scale to 0
};
