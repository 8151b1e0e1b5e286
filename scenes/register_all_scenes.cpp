/*
 * Gives the engine the class-level fields to dump, then one builder function for each of the four
 * scenes.
 */
#include "scenes/register_all_scenes.h"

#include "core/canvas_texts.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "scenes/online_gameplay_scene.h"
#include "scenes/playing_mode_scene.h"
#include "scenes/same_device_gameplay_scene.h"
#include "scenes/versus_computer_gameplay_scene.h"

void scenes::register_all_scenes(engine::Engine& engine) {
    // The class-level fields this game's state dump shows.
    gameplay::register_cross_scene_fields(engine);
    FrogController::register_class_fields(engine);
    VictoryDecisionMaker::register_class_fields(engine);
    CanvasTexts::register_class_fields(engine);
    // The SceneNames constant is the key under which the builder is found. Code that loads a scene
    // must use the same constant, as start_fresh does with SceneNames::SameDevice, or the names
    // will not match.
    engine.register_scene(std::string(SceneNames::PlayingMode), build_playing_mode_scene);
    engine.register_scene(std::string(SceneNames::SameDevice), build_same_device_gameplay_scene);
    engine.register_scene(std::string(SceneNames::VersusComputer), build_versus_computer_gameplay_scene);
    engine.register_scene(std::string(SceneNames::Online), build_online_gameplay_scene);
}
