#pragma once
// The resume question of the main menu, without its panels: choosing an
// offline mode points PlayModeSelection.filestream at the mode's file, the
// question is asked only when that file holds a whole unfinished game, and the
// two answers (Login.SaveLoadYes / Login.SaveLoadNo) start the mode's scene
// resuming it or not. The menu's buttons call these.
#include <string_view>

namespace engine {
class Engine;
}

namespace resume_choice {

// Sets PlayModeSelection.modename and .filestream for "papsd" or "paaisd".
void choose_mode(engine::Engine& engine, std::string_view modename);

// Whether to ask the resume question for the chosen mode.
bool offered(engine::Engine& engine);

// Yes: the chosen mode's scene loads in the background and resumes the file.
// A file that can no longer be resumed starts a fresh game instead.
void SaveLoadYes(engine::Engine& engine);

// No: "papsd" stores "loadlastgame" = 2 (the start panel follows, the caller
// shows it); "paaisd" loads a fresh versus-computer game in the background.
void SaveLoadNo(engine::Engine& engine);

}  // namespace resume_choice
