/*
 * Saves and loads the versus-computer game. The caller hands in the victory fields, which go with
 * the controller into one GameData_AI; its entries are then queued for the background writer, and
 * loading accepts only a file of that record class.
 */
#include "core/save_load_manager_ai.h"

#include "core/canvas_texts.h"
#include "core/frog_controller_base.h"
#include "core/game_constants.h"
#include "core/saved_game_file.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"

void SaveLoadManager_AI::save(FrogControllerBase& player, const gameplay::VictoryClassFields& victory) {
    ++saves_requested;
    abc = CanvasTexts::plyr1nm.empty() ? player.engine().prefs().get_text(PrefKeys::Player1, "Player1")
                                       : CanvasTexts::plyr1nm.get();
    const auto& mode = saved_game::versus_computer();
    last_path = saved_game::file_path(player.engine(), abc.get(), mode);
    saved_game::write_in_background(last_path, mode, GameData_AI(player, victory).dataList);
}

std::optional<std::vector<std::string>> SaveLoadManager_AI::LoadPlayer() {
    return saved_game::read(menu::PlayModeSelectionClassFields::filestream, saved_game::versus_computer());
}
