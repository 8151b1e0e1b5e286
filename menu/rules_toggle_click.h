#pragma once
// The rules panel at the first launches: shown when the program has just
// started and the player has not declined it ("ToggleVal" 1) with the toggle
// under it. A press of the secondary pointer button forgets the choice.
#include "platform/engine/component.h"

namespace engine {
class GameObject;
class UiToggle;
}  // namespace engine

class RulesToggleClick : public engine::Component {
public:
    engine::UiToggle* toggle = nullptr;
    engine::GameObject* padlarkRulesPanel = nullptr;
    engine::GameObject* togglebtn = nullptr;

    void start() override;
    void fixed_update() override;
    void ToggleClick();
};
