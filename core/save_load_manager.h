#pragma once
// The same-device saved game. The controller and the in-game panels call these
// at the moments the game is saved; the file format and the resume live with
// the saved-game code.
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/game_context.h"

class FrogController;

class SaveLoadManager {
public:
    // Builds the record from the live state and writes it to player 1's file.
    static void SavePlayer(FrogController& player);
    // The record's entries, or nullopt when there is no readable file at
    // PlayModeSelection.filestream. A null entry reads as an empty text.
    static std::optional<std::vector<std::string>> LoadPlayer();

    // Player 1's name the last save was written under (the file's name).
    struct Values {
        std::string abc, last_path;
        int saves_requested = 0;
    };
    static inline engine::ClassField<Values, &Values::abc> abc;
    // The path of the last save (empty before the first, or without a profile folder).
    static inline engine::ClassField<Values, &Values::last_path> last_path;

    // How many saves were asked for in this game (read by tests).
    static inline engine::ClassField<Values, &Values::saves_requested> saves_requested;
};
