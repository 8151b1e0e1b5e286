/*
 * Builds the scene for two players on one device. The shared board builder lays out the objects
 * and takes the button handlers; the frog controller then goes on the camera and the victory logic
 * on the island. The handlers are made before either component exists, so they hold only the scene
 * and look up their target by object name and type at each click, doing nothing when it is absent.
 */
#include "scenes/same_device_gameplay_scene.h"

#include "core/frog_controller.h"
#include "core/frog_logo_color_alpha_behaviour.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "scenes/board_scene.h"
#include "scenes/ui_kit.h"

void scenes::build_same_device_gameplay_scene(engine::Scene& scene) {
    gameplay::BoardSceneHandlers handlers;
    handlers.go_player1 = [&scene] {
        if (auto* fc = gameplay::on_object<FrogController>(scene, "Main Camera")) fc->On_Go_ButtonClickP1();
    };
    handlers.go_player2 = [&scene] {
        if (auto* fc = gameplay::on_object<FrogController>(scene, "Main Camera")) fc->On_Go_ButtonClickP2();
    };
    handlers.toss_go = [&scene] {
        if (auto* v = gameplay::on_object<VictoryDecisionMaker>(scene, "frogisland")) v->OnGoButtonClick();
    };
    // Either player's leaving saves the game while auto-save is on.
    handlers.leaving_saves = [](int) -> bool { return menu::PlayModeSelectionClassFields::isAutoSave; };
    handlers.restart = [&scene] {
        if (auto* v = gameplay::on_object<VictoryDecisionMaker>(scene, "frogisland")) v->Restart();
    };
    const gameplay::BoardScene parts = gameplay::build_board_scene(
        scene, handlers, [](engine::GameObject& o) -> FrogLogoColorAlphaBehaviour& {
            return o.add_component<FrogLogoColorAlphaBehaviour>();
        });

    auto& fc = parts.camera->add_component<FrogController>();
    gameplay::wire_controller(fc, parts);
    // The return type is spelled out because a lambda without one would deduce a plain value and
    // hand back a copy instead of the component on the object.
    auto add_probe = [](engine::GameObject& o) -> FrogProbe& { return o.add_component<Frog_Raycast>(); };
    fc.orange = gameplay::frog_prefab("orange", "orange(Clone)", add_probe);
    fc.green = gameplay::frog_prefab("green", "green(Clone)", add_probe);
    fc.lilypads = gameplay::lilypad_prefab();

    auto& victory = parts.island->add_component<VictoryDecisionMaker>();
    gameplay::wire_victory(victory, parts);
}
