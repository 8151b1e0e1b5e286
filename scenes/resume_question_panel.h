#pragma once
// The resume question of the menu scene until the main menu is built: a
// "SaveLoadPanel" card with the two answers, shown by a mode button when
// player 1 left a game of that mode unfinished (the answers follow
// PlayModeSelection.modename, so it serves both offline modes:
// resume_choice::choose_mode, then show "SaveLoadPanel" if resume_choice::offered).
namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace menu_placeholder {

void add_resume_question(engine::Scene& scene, engine::GameObject& canvas);
// The same-device mode button: asks the resume question, or starts a fresh game.
void same_device_button(engine::Scene& scene);

}  // namespace menu_placeholder
