#pragma once
// The computer's last resort in a turn whose ordinary attempts keep finding
// nothing to play although it has a legal move: the random draw of the search
// can fall, attempt after attempt, on frogs that its slide regions refuse,
// while the jump of a drawn frog is never played because only the rated
// frog's path is. After a few such attempts the turn driver plays the move
// chosen here instead, so a turn never hangs while a move exists.
//
// The choice, the first kind that gives a move:
//   - the best-rated jump that the computer's own path rules allow (no jump
//     from the island to a cell off it while it holds fewer than two frogs on
//     the island), rated as the search rates one jump (50 over a human frog on
//     the island, 10 over another human frog, 0 over its own); ties go to the
//     earlier frog in the computer's list, then to the direction order left,
//     right, up, down;
//   - a slide its slide regions and its island rule allow, drawn uniformly;
//   - any other legal jump, the best-rated by the same rating and ties;
//   - any other legal slide, drawn uniformly.
#include <functional>
#include <optional>
#include <vector>

#include "core/position.h"

namespace ai {

struct FallbackBoard {
    // The position, with the computer's colour to move.
    rules::Position position;
    // The cells of the computer's frogs, in the order of its list (ties go to the earlier).
    std::vector<rules::Cell> computer_frogs;
    // Cells of the human's frogs the island lists hold (worth most when jumped).
    std::vector<rules::Cell> human_frogs_on_island;
    // How many of the computer's frogs its island list holds.
    int computer_frogs_on_island = 0;
};

// `draw(n)` is a uniform draw from 0 to n - 1 of the game's seeded source.
// nullopt when the computer has no legal move at all.
std::optional<rules::Move> fallback_move(const FallbackBoard& board, const std::function<int(int)>& draw);

// Whether the computer's slide regions and island rule let a frog on `from`
// slide in direction `d` (rim frogs slide towards the island, island frogs stay on it).
bool slide_region_allows(rules::Cell from, rules::Direction d);

}  // namespace ai
