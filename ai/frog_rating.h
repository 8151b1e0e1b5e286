#pragma once
// The computer's rating of one frog, over the rules value instead of probes of
// the scene: for each direction, in the order left, right, up, down, every
// chain of jumps that starts with a jump that way, depth first, scored jump by
// jump (50 over a human frog the island list holds, 10 over another opponent,
// 0 over the mover's own colour; every landing kept in the path). The
// direction with the best total wins; the first of equal ones.
//
// It keeps the search's marking exactly: every frog jumped deeper in a chain is
// marked before its own continuations (it can be jumped once), a direction's
// first frog only after all its chains (so they may jump it again), marks last
// for all later directions of the same frog, and a marked frog blocks like any
// frog but cannot be jumped.
#include <utility>
#include <vector>

#include "core/position.h"

namespace ai {

struct FrogRating {
    int score = 0;
    bool landing_on_island = false;  // the last scored landing lies on the island
    std::vector<rules::Cell> path;   // the winning direction's landings, in the order found
    bool has_jump = false;           // some direction starts with a jump
    // Every landing of the chains below a first jump, in the order found, with
    // the direction of its jump (the scene's search fills the controller's landing lists with them).
    std::vector<std::pair<rules::Direction, rules::Cell>> chain_landings;
};

// `human_on_island`: the cells of the island list's human frogs, one entry per
// list entry (a frog listed twice counts twice).
FrogRating rate_frog(const rules::Position& board, rules::Cell frog, const std::vector<rules::Cell>& human_on_island);

}  // namespace ai
