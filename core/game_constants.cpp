#include "core/game_constants.h"

#include "platform/engine/class_fields.h"

void register_cross_scene_fields() {
    using L = LoginClassFields;
    using P = PlayModeSelectionClassFields;
    engine::register_class_field("Login.isSaveLoadYes", [] { return L::isSaveLoadYes; });
    engine::register_class_field("PlayModeSelection.isAutoSave", [] { return P::isAutoSave; });
    engine::register_class_field("PlayModeSelection.modename", [] { return P::modename; });
    engine::register_class_field("PlayModeSelection.filestream", [] { return P::filestream; });
    engine::register_class_field("PlayModeSelection.isDataloaded", [] { return P::isDataloaded; });
    engine::register_class_field("PlayModeSelection.SplashScreenInt", [] { return P::SplashScreenInt; });
    engine::register_class_field("PlayModeSelection.IsPlayingSkillzMatch", [] { return P::IsPlayingSkillzMatch; });
}
