#include "scenes/same_device_gameplay_scene.h"

#include "core/frog_controller.h"
#include "core/frog_logo_color_alpha_behaviour.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "scenes/board_scene.h"
#include "scenes/versus_computer_gameplay_scene.h"
#include "scenes/resume_question_panel.h"
#include "scenes/ui_kit.h"

namespace {

template <class T>
T* on_object(engine::Scene& scene, std::string_view name) {
    auto* o = scene.find(name);
    return o ? o->get_component<T>() : nullptr;
}

}  // namespace

void build_same_device_gameplay_scene(engine::Scene& scene) {
    gameplay::BoardSceneHandlers handlers;
    handlers.go_player1 = [&scene] {
        if (auto* fc = on_object<FrogController>(scene, "Main Camera")) fc->On_Go_ButtonClickP1();
    };
    handlers.go_player2 = [&scene] {
        if (auto* fc = on_object<FrogController>(scene, "Main Camera")) fc->On_Go_ButtonClickP2();
    };
    handlers.toss_go = [&scene] {
        if (auto* v = on_object<VictoryDecisionMaker>(scene, "frogisland")) v->OnGoButtonClick();
    };
    handlers.restart = [&scene] {
        if (auto* v = on_object<VictoryDecisionMaker>(scene, "frogisland")) v->Restart();
    };
    const gameplay::BoardScene parts = gameplay::build_board_scene(
        scene, handlers, [](engine::GameObject& o) -> FrogLogoColorAlphaBehaviour& {
            return o.add_component<FrogLogoColorAlphaBehaviour>();
        });

    auto& fc = parts.camera->add_component<FrogController>();
    gameplay::wire_controller(fc, parts);
    auto add_probe = [](engine::GameObject& o) -> FrogProbe& { return o.add_component<Frog_Raycast>(); };
    fc.orange = gameplay::frog_prefab("orange", "orange(Clone)", add_probe);
    fc.green = gameplay::frog_prefab("green", "green(Clone)", add_probe);
    fc.lilypads = gameplay::lilypad_prefab();

    auto& victory = parts.island->add_component<VictoryDecisionMaker>();
    gameplay::wire_victory(victory, parts);
}

void build_playing_mode_scene(engine::Scene& scene) {
    // Until the main menu is built: a title and one button into the same-device game.
    auto& canvas = scene.create_object("Canvas");
    canvas.set_tag("Canvas");
    canvas.add_component<engine::Canvas>();
    canvas.add_component<engine::RectTransform>().stretch();
    auto& cam = scene.create_object("Main Camera");
    cam.set_tag("MainCamera");
    cam.add_component<engine::Camera>();
    // The menu switches auto-save on every time it starts.
    PlayModeSelectionClassFields::isAutoSave = true;
    // The pond behind everything, and the two frogs beside the title.
    auto& pond = ui::image(scene, "MenuBackground", canvas, {0.5f, 0.5f}, {0, 0}, {1280, 720},
                           "Graphics/Backgrounds/water");
    pond.game_object().get_component<engine::RectTransform>()->stretch();
    ui::image(scene, "MenuLogoOrange", canvas, {0.5f, 0.5f}, {-330, 140}, {140, 140}, "Graphics/UI/logo_orange")
        .preserve_aspect = true;
    ui::image(scene, "MenuLogoGreen", canvas, {0.5f, 0.5f}, {330, 140}, {140, 140}, "Graphics/UI/logo_green")
        .preserve_aspect = true;
    ui::text(scene, "Title", canvas, {0.5f, 0.5f}, {0, 140}, {800, 90}, "Padlark", 72, engine::Color::white(), true);
    ui::button(scene, "OnPAPSDButtonClick", canvas, {0.5f, 0.5f}, {0, -20}, {420, 90}, "Two players, one device",
               [&scene] { menu_placeholder::same_device_button(scene); });
    ui::button(scene, "OnPA_AI_SDButtonClick", canvas, {0.5f, 0.5f}, {0, -130}, {420, 90}, "Play the computer",
               [&scene] { versus_computer_button(scene); });
    menu_placeholder::add_resume_question(scene, canvas);
}
