/*
 * Gives the engine a named getter for each class-level field of the login and play-mode holders,
 * so its state dump can read them.
 */
#include "core/game_constants.h"

#include "platform/engine/class_fields.h"

void gameplay::register_cross_scene_fields(engine::Engine& e) {
    using L = accounts::LoginClassFields;
    using P = menu::PlayModeSelectionClassFields;
    // The field is read when the getter is called, not at registration; the quoted name is plain
    // text and has to follow any renaming by hand.
    engine::register_class_field(e, "Login.isSaveLoadYes", [] { return L::isSaveLoadYes.get(); });
    engine::register_class_field(e, "PlayModeSelection.isAutoSave", [] { return P::isAutoSave.get(); });
    engine::register_class_field(e, "PlayModeSelection.modename", [] { return P::modename.get(); });
    engine::register_class_field(e, "PlayModeSelection.filestream", [] { return P::filestream.get(); });
    engine::register_class_field(e, "PlayModeSelection.isDataloaded", [] { return P::isDataloaded.get(); });
    engine::register_class_field(e, "PlayModeSelection.SplashScreenInt", [] { return P::SplashScreenInt.get(); });
    engine::register_class_field(e, "PlayModeSelection.IsPlayingSkillzMatch", [] { return P::IsPlayingSkillzMatch.get(); });
}
