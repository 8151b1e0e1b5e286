/*
 * Turns a menu choice into a scene start, passing everything through shared class fields.
 * choose_mode must run first: it leaves the mode name and the save path that the other functions
 * read back. The answer then goes into isSaveLoadYes before any scene load is asked for, and a
 * mode name that is not known makes both answers do nothing.
 */
#include "core/resume_choice.h"

#include <string>

#include "core/game_constants.h"
#include "core/saved_game_file.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"

namespace resume_choice {

void choose_mode(engine::Engine& engine, std::string_view modename) {
    using P = menu::PlayModeSelectionClassFields;
    P::modename = std::string(modename);
    const saved_game::Mode* mode = saved_game::mode_named(modename);
    // An unknown mode clears the path, so a file chosen earlier cannot be offered under it.
    P::filestream =
        mode ? saved_game::file_path(engine, engine.prefs().get_text(PrefKeys::Player1, "Player1"), *mode) : "";
}

bool offered(engine::Engine& engine) {
    const saved_game::Mode* mode = saved_game::mode_named(menu::PlayModeSelectionClassFields::modename.get());
    return mode && saved_game::offered_for_resume(engine, *mode, menu::PlayModeSelectionClassFields::filestream);
}

void SaveLoadYes(engine::Engine& engine) {
    const saved_game::Mode* mode = saved_game::mode_named(menu::PlayModeSelectionClassFields::modename.get());
    if (!mode) return;
    // Checked again: a scene told to resume a file it cannot read would start
    // without a toss and without colours.
    accounts::LoginClassFields::isSaveLoadYes = offered(engine);
    // A same-device file that fails the second check gets the same stored value as answering No.
    if (!accounts::LoginClassFields::isSaveLoadYes && mode == &saved_game::same_device())
        engine.prefs().set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_fresh);
    engine.load_scene_async(mode->scene);
}

void SaveLoadNo(engine::Engine& engine) {
    const saved_game::Mode* mode = saved_game::mode_named(menu::PlayModeSelectionClassFields::modename.get());
    if (!mode) return;
    accounts::LoginClassFields::isSaveLoadYes = false;
    if (mode == &saved_game::same_device()) {
        engine.prefs().set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_fresh);
    } else {
        engine.load_scene_async(mode->scene);
    }
}

}  // namespace resume_choice
