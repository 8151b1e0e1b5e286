#pragma once
// The contents of the in-game panels every gameplay scene shares: the profile
// buttons and profile card, the instructions (the rules of Padlark in a
// scrolling view) with their button, and the promotion card. Builds onto the
// panels of build_board_scene and wires them to the scene's CanvasTexts.
#include <string>

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace gameplay {

struct BoardScene;

void build_in_game_panels(const BoardScene& parts);

// The rules as the instructions panel shows them: sections parted by a blank
// line, each opening with its heading line.
extern const char* const padlark_rules_text;

// Lays `text` (sections as in padlark_rules_text) out in `contents` as headings
// and paragraphs from the top down, `width` reference pixels wide.
void build_rules_page(engine::Scene& scene, engine::GameObject& contents, const std::string& text, float width);

}  // namespace gameplay
