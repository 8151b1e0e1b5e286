/*
 * Answers whether an action or a whole move may go ahead without changing anything: allowed checks
 * a few facts about the turn and stops at the first that fails, while move_allowed looks the move
 * up among the legal ones.
 */
#include "core/turn_rules.h"

#include <algorithm>

#include "core/board.h"

namespace turn_rules {

// Comparing with 0 rather than 1 keeps the parity right for negative numbers too, as -3 % 2 is -1.
std::string_view colour_to_move(int move) { return move % 2 != 0 ? board::tags::orange : board::tags::green; }

bool allowed(const TurnView& turn, Action action, std::string_view acting_colour) {
    if (turn.frog_moving) return false;
    const std::string_view to_move = colour_to_move(turn.move);
    if (acting_colour != to_move) return false;
    switch (action) {
        case Action::select_frog: return true;
        case Action::pad_click: return turn.selected_colour == to_move;
        case Action::launch_path: return turn.selected_colour == to_move && turn.path_picked && turn.move >= 3;
    }
    // Reached only by a value outside the enumerators, which is refused.
    return false;
}

bool move_allowed(const rules::Position& position, rules::Colour acting, const rules::Move& move) {
    if (position.winner || acting == rules::Colour::none || acting != position.to_move()) return false;
    const std::vector<rules::Move> legal = rules::legal_moves(position);
    return std::find(legal.begin(), legal.end(), move) != legal.end();
}

}  // namespace turn_rules
