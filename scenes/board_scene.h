#pragma once
// The parts every gameplay scene is made of: the frog and lily pad templates,
// the main camera, the island with its trigger area, and the canvas around the
// board (player columns, toss panel, warning, time-up pop-up, victory panel and
// the panels later subsystems fill in). A gameplay scene builds these, puts its
// own controller and victory component on them and wires them with the two
// wire_* helpers, so the three ways of playing share one layout.
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/game_object.h"
#include "platform/engine/prefab.h"
#include "platform/engine/scene.h"

namespace engine {
class AudioSource;
class GameObject;
class Scene;
class UiButton;
class UiImage;
class UiText;
}  // namespace engine

class CanvasTexts;
class FrogControllerBase;
class FrogLogoColorAlphaBehaviour;
class FrogProbe;
class TurnSwitchOnTimeUpController;
class VictoryDecisionMakerBase;

namespace gameplay {

// A frog template: `colour` "orange" or "green"; `add_probe` adds the scene's
// probe twin (e.g. Frog_Raycast) and returns it so its fields can be set.
engine::Prefab frog_prefab(std::string colour, std::string object_name,
                           std::function<FrogProbe&(engine::GameObject&)> add_probe);
engine::Prefab lilypad_prefab(std::string object_name = "lilypads(Clone)");

struct BoardScene {
    engine::GameObject* camera = nullptr;  // "Main Camera": the controller goes here
    engine::GameObject* island = nullptr;  // "frogisland": the victory component goes here
    engine::GameObject* canvas = nullptr;  // "Canvas"
    CanvasTexts* canvasTexts = nullptr;

    // --- sounds (children of the camera, named after the controller's fields)
    engine::AudioSource *slideSound = nullptr, *jumpSound = nullptr, *drownSplashSound = nullptr,
                        *selectFrogSound = nullptr, *selectLilyPadSound = nullptr, *backgroundSound = nullptr,
                        *gameWonSound = nullptr, *coinTossSound = nullptr, *TurnSwitchSound = nullptr;

    // --- player columns
    engine::UiText *player1name = nullptr, *player2name = nullptr;
    engine::UiText *player1Timer = nullptr, *player2Timer = nullptr;
    engine::UiButton *player1jump = nullptr, *player2jump = nullptr;
    engine::UiImage *orangeFrogP1 = nullptr, *greenFrogP1 = nullptr, *orangeFrogP2 = nullptr, *greenFrogP2 = nullptr;

    // --- toss panel
    engine::GameObject* TossPanel = nullptr;
    engine::GameObject* Cointoss = nullptr;
    engine::UiImage *CoinFrogSide = nullptr, *CoinStarSide = nullptr;
    engine::UiText *Tosswinnertext = nullptr, *Orangeholder = nullptr, *Greenholder = nullptr;
    engine::GameObject* tossGoButton = nullptr;
    engine::UiImage* landedCoin = nullptr;  // the face the coin landed on, while the result is told

    // --- other panels
    engine::GameObject *WarningPanel = nullptr, *TurnSwitchPopup = nullptr, *VictoryPanel = nullptr,
                       *UserProfilePanel = nullptr, *LeaderboardPanel = nullptr, *QuitGamePlyr1Panel = nullptr,
                       *QuitGamePlyr2Panel = nullptr, *InstructionPanel = nullptr, *PromotionPanel = nullptr,
                       *Loading = nullptr;
    engine::UiText *warningText = nullptr, *TurnSwitchText = nullptr;
    engine::UiText *vic_text = nullptr, *movetextVal = nullptr, *badgestextVal = nullptr, *starsTextVal = nullptr,
                   *timerText = nullptr;

    TurnSwitchOnTimeUpController* turnSwitch = nullptr;
    FrogLogoColorAlphaBehaviour* logos = nullptr;
};

struct BoardSceneHandlers {
    std::function<void()> go_player1, go_player2;  // the players' Go buttons
    std::function<void()> toss_go;                 // the toss panel's Go button
    std::function<void()> restart;                 // the victory panel's new-game button
    // Whether player 1 or 2 leaving through the quit card saves the game (the card says so).
    std::function<bool(int player)> leaving_saves;
};

// Builds camera, island, canvas and every panel. Components that need the
// controller or victory component are added by the caller; `logos` is the
// scene's turn indicator twin, added to the canvas here.
BoardScene build_board_scene(engine::Scene& scene, const BoardSceneHandlers& handlers,
                             std::function<FrogLogoColorAlphaBehaviour&(engine::GameObject&)> add_logos);

// The victory panel's two closing lines, both hidden: kudos for a win, a kind
// word for a loss (the versus-computer and online victories show one).
struct ClosingLines {
    engine::GameObject* kudos = nullptr;
    engine::GameObject* great_try = nullptr;
};
ClosingLines add_closing_lines(engine::Scene& scene, const BoardScene& parts);

// Sets a controller's scene references from the built parts.
void wire_controller(FrogControllerBase& fc, const BoardScene& parts);
// Sets a victory component's scene references from the built parts.
void wire_victory(VictoryDecisionMakerBase& v, const BoardScene& parts);

// The component T on the scene's object named `name`, null when either is
// missing: the buttons' handlers run long after the build, on whatever the
// scene holds then.
template <class T>
T* on_object(engine::Scene& scene, std::string_view name) {
    auto* o = scene.find(name);
    return o ? o->get_component<T>() : nullptr;
}

}  // namespace gameplay
