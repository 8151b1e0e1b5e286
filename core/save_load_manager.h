#pragma once
// The same-device saved game. The controller and the in-game panels call these
// at the moments the game is saved; the file format and the resume live with
// the saved-game code.
#include <optional>
#include <string>
#include <vector>

class FrogController;

class SaveLoadManager {
public:
    // Builds the record from the live state and writes it to player 1's file.
    static void SavePlayer(FrogController& player);
    // The record's entries, or nullopt when there is no readable file at
    // PlayModeSelection.filestream. A null entry reads as an empty text.
    static std::optional<std::vector<std::string>> LoadPlayer();

    // Player 1's name the last save was written under (the file's name).
    static inline std::string abc;
    // The path of the last save (empty before the first, or without a profile folder).
    static inline std::string last_path;

    // How many saves were asked for since the process started (read by tests).
    static inline int saves_requested = 0;
};
