#pragma once
// The in-game panel controller on the user-interface root labelled "Canvas",
// shared by the three gameplay scenes: the players' names, the warning pop-up
// used by the move rules, the quit and new-game buttons and the victory panel's
// buttons. Profiles, instructions and the busy time-out are added with the
// panels of their own.
#include <string>

#include "platform/engine/component.h"

namespace engine {
class GameObject;
class UiText;
}  // namespace engine

class FrogControllerBase;

class CanvasTexts : public engine::Component {
public:
    // --- texts and panels (set by the scene)
    engine::UiText *player1name = nullptr, *player2name = nullptr;
    engine::GameObject* UserProfilePanel = nullptr;
    engine::GameObject* Loading = nullptr;
    engine::GameObject *QuitGamePlyr1Panel = nullptr, *QuitGamePlyr2Panel = nullptr;
    engine::GameObject* InstructionPanel = nullptr;
    engine::GameObject* PromotionPanel = nullptr;
    engine::GameObject* WarningPanel = nullptr;
    engine::UiText* warningText = nullptr;
    std::string key = "name";

    // --- class-level fields
    static inline std::string plyr1nm;
    static inline std::string plyr2nm;
    static inline bool statsLoaded = false;

    void start() override;

    // Shows the warning pop-up with `text` (the move rules call it).
    void ShowWarning(const std::string& text);

    // --- buttons
    void OnWarningOkClick();
    void QuitGamePlyr1Click();
    void QuitGamePlyr2Click();
    void CancelClick();
    void QuitCurrentGamePlyr1Click();
    void QuitCurrentGamePlyr2Click();
    void StartNewGamePlyr1Click();
    void StartNewGamePlyr2Click();
    void QuitAtVictoryPanelClick();

    static void register_class_fields();

private:
    // The scene's game controller, on the object named "Main Camera".
    FrogControllerBase* controller() const;
    bool in_scene(std::string_view name) const;
};
