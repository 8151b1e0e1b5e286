#pragma once
// Who may act on the board now. Every local press and Go button, and every
// action replayed from the other device, passes through `allowed` before it
// changes anything, so an action of the player not to move is refused the same
// way wherever it comes from. A whole move reported by the other device is
// checked over the rules value with `move_allowed`.
//
// The colour to move follows the move counter (odd: orange). While a slide or a
// jump sequence runs, the turn already belongs to the opponent, but nobody acts
// until the frog has finished. A selection and its picked path belong to the
// colour that made them: only that colour, and only while it is to move, may
// pick pads, slide or launch the path.
#include <string_view>

#include "core/position.h"

namespace turn_rules {

// "orange" on odd moves, "green" on even ones.
std::string_view colour_to_move(int move);

// What the controller holds about the turn, as the checks need it.
struct TurnView {
    int move = 1;                      // the move counter
    bool frog_moving = false;          // a slide or jump sequence is under way
    std::string_view selected_colour;  // label of the selected frog; empty when none
    bool path_picked = false;          // at least one jump pad is picked
};

enum class Action {
    select_frog,    // press on a frog of `acting_colour`
    pad_click,      // pick a jump pad or slide, for the selection
    launch_path,    // Go: start the jump sequence along the picked path
};

// Whether the player holding `acting_colour` may take `action` now. Jump
// sequences start only from move 3 on.
bool allowed(const TurnView& turn, Action action, std::string_view acting_colour);

// Whether the holder of `acting` may play `move` in `position`: the game is not
// over, `acting` is the colour to move, and the move is one of rules::legal_moves
// (its frog that colour's, a slide onto an empty pad, the opening rule, a jump
// path the board's search shows, no jump before move 3).
bool move_allowed(const rules::Position& position, rules::Colour acting, const rules::Move& move);

}  // namespace turn_rules
