#include "core/save_load_manager.h"

// Until the saved-game file is written, a save is only counted and nothing can
// be resumed; the callers already call at every moment a save is due.
void SaveLoadManager::SavePlayer(FrogController& /*player*/) { ++saves_requested; }

std::optional<std::vector<std::string>> SaveLoadManager::LoadPlayer() { return std::nullopt; }
