#pragma once
// The contents of the in-game panels every gameplay scene shares: the profile
// buttons and profile card, the instructions (the rules of Padlark in a
// scrolling view) with their button, and the promotion card. Builds onto the
// panels of build_board_scene and wires them to the scene's CanvasTexts.
namespace gameplay {

struct BoardScene;

void build_in_game_panels(const BoardScene& parts);

// The rules as the instructions panel shows them.
extern const char* const padlark_rules_text;

}  // namespace gameplay
