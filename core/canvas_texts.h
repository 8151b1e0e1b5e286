#pragma once
// The in-game panel controller on the user-interface root labelled "Canvas",
// shared by the three gameplay scenes: the players' names, the warning pop-up
// used by the move rules, the quit and new-game buttons and the victory panel's
// buttons. Profiles, instructions and the busy time-out are added with the
// panels of their own.
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/game_context.h"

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

    // --- profile panel and instructions (see canvas_texts_panels.cpp)
    engine::UiText *playername = nullptr, *gamesWon = nullptr, *gamesLost = nullptr, *TotalGames = nullptr,
                   *LeastMoves = nullptr, *FrogBadges = nullptr, *FrogStars = nullptr, *internetErrortext = nullptr;
    engine::GameObject *LeaderboardButtonP1 = nullptr, *LeaderboardButtonP2 = nullptr;
    engine::GameObject* Contents = nullptr;  // the instructions' scrolled content
    // The busy indicator's time-out of a profile lookup.
    bool checkTimer = false;
    float time = 0;

    // --- class-level fields
    struct Values {
        std::string plyr1nm, plyr2nm;
        bool statsLoaded = false;
    };
    static inline engine::ClassField<Values, &Values::plyr1nm> plyr1nm;
    static inline engine::ClassField<Values, &Values::plyr2nm> plyr2nm;
    static inline engine::ClassField<Values, &Values::statsLoaded> statsLoaded;

    void start() override;
    // The busy time-out of a profile lookup.
    void update() override;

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
    void OnCloseButtonClick();
    void OnInstructionButtonClick();
    void OnInstructionButtonCloseClick();
    void OnPromotionPanelCloseButtonClick();
    void UserProfilePlayer1ButtonClick();
    void UserProfilePlayer2ButtonClick();

    // Fills the profile panel from a record document's JSON text (the lookup's answer).
    void User1Data(const std::string& data);
    // The one-life deduction of a new same-device game (the lives subsystem's routine).
    engine::Routine Updatelifes();

    static void register_class_fields(engine::Engine& e);

private:
    // Scene-start steps of the panels: the backend, the lookup key, the lives routine.
    void start_panels();
    void look_up_profile(int player);
    // The scene's game controller, on the object named "Main Camera".
    FrogControllerBase* controller() const;
    bool in_scene(std::string_view name) const;
};
