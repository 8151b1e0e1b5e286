/*
 * Saves and loads the same-device game through the saved-game functions. A save goes to a path
 * built from player 1's name, while a load takes the path the menu left in filestream, not
 * last_path.
 */
#include "core/save_load_manager.h"

#include "core/canvas_texts.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/game_data.h"
#include "core/saved_game_file.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"

void SaveLoadManager::SavePlayer(FrogController& player) {
    // Counted before any check, so a refused save counts too.
    ++saves_requested;
    // The name the in-game canvas read at scene start; before it has, the preference.
    abc = CanvasTexts::plyr1nm.empty() ? player.engine().prefs().get_text(PrefKeys::Player1, "Player1")
                                       : CanvasTexts::plyr1nm.get();
    const auto& mode = saved_game::same_device();
    last_path = saved_game::file_path(player.engine(), abc.get(), mode);
    saved_game::write_in_background(last_path, mode, GameData(player).dataList);
}

std::optional<std::vector<std::string>> SaveLoadManager::LoadPlayer() {
    return saved_game::read(menu::PlayModeSelectionClassFields::filestream, saved_game::same_device());
}
