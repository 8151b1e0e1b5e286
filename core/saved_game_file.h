#pragma once
// Where a mode's saved game lives and how it is written and read: one file per
// player 1 and mode in the persistent-data folder, named after player 1 (the
// versus-computer file with "AI" after the name). The two managers
// (SaveLoadManager, SaveLoadManager_AI) are thin wrappers over these.
//
// Writes go through a temporary file renamed into place, so a phone killing
// the app mid-write leaves the previous save whole. A file that cannot be
// read, holds the other mode's record, or whose entries do not all read as a
// record should is never offered for resume: the reader logs one line and
// behaves as if there were no file. A write that fails is logged and the game
// goes on.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_data.h"

namespace engine {
class Engine;
}

namespace saved_game {

struct Mode {
    std::string_view record_class;   // "GameData" or "GameData_AI"
    std::string_view file_suffix;    // "" or "AI"
    std::string_view marker_suffix;  // "gamecomplete" or "gamecompleteAI"
    std::string_view modename;       // PlayModeSelection.modename of the mode
    std::string_view scene;          // its gameplay scene
};

const Mode& same_device();
const Mode& versus_computer();
// The mode of a PlayModeSelection.modename ("papsd", "paaisd"), if it is one.
const Mode* mode_named(std::string_view modename);

// The file name for a player name: the name itself, except that characters
// that would leave the folder or hide the file ('/', '\\', control characters,
// '%', and a name that is empty, "." or "..") are written as %XX.
std::string file_name_for(std::string_view player1_name, const Mode& mode);
// The folder joined with the file name; empty when the engine has no
// persistent-data folder (an in-memory run saves nothing).
std::string file_path(const engine::Engine& engine, std::string_view player1_name, const Mode& mode);

// Writes the record. Returns false (after logging why) when nothing was written.
bool write(const std::string& path, const Mode& mode, const SavedEntries& entries);
// The same on the shared background writer, so the move that saves does not
// wait for the disk; a failure is logged when it happens. Returns false (after
// logging why) when the record is refused at once. Reads wait for queued writes.
bool write_in_background(const std::string& path, const Mode& mode, const SavedEntries& entries);
// Waits until every save asked for so far is on disk.
void flush();

// Reads the record at `path`. Nothing when there is no file, and, after one log
// line, when the file cannot be read, is of another class or cannot be resumed.
// A null entry reads as an empty text.
std::optional<std::vector<std::string>> read(const std::string& path, const Mode& mode);

// The mode's finished-game marker key for player 1's name.
std::string marker_key(std::string_view player1_name, const Mode& mode);

// The resume question is asked when the chosen file reads as a whole record
// and the mode's last game was not finished.
bool offered_for_resume(engine::Engine& engine, const Mode& mode, const std::string& path);

}  // namespace saved_game
