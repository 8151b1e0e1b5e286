// Who may act: the colour to move, once nothing moves, on its own selection;
// Go from move 3 with a picked path.
#include <gtest/gtest.h>

#include "core/turn_rules.h"

namespace {

using turn_rules::Action;
using turn_rules::TurnView;

// One row of the table. The braces of `turn` hold, in order, the move counter, whether a frog is
// moving, the label of the selection (empty for none) and whether a path is picked.
struct Case {
    const char* name;
    TurnView turn;
    Action action;
    const char* acting;
    bool allowed;
};

}  // namespace

TEST(TurnRules, OnlyThePlayerToMoveActsOnTheirOwnSelection) {
    // Refused rows are mostly one value away from an allowed one, so a failure points at a single
    // condition. Go at move 4 with green's own path is allowed; the same row with counter 2,
    // without the path, or asked by orange is refused. The "neworange" row differs from "Go at
    // move 3" by its label alone, so a check that merely looked for "orange" inside the label
    // would fail here.
    const Case cases[] = {
        {"orange selects on an odd move", {3, false, "", false}, Action::select_frog, "orange", true},
        {"green selects on an odd move", {3, false, "", false}, Action::select_frog, "green", false},
        {"green selects on an even move", {4, false, "", false}, Action::select_frog, "green", true},
        {"nobody selects while a frog moves", {4, true, "", false}, Action::select_frog, "green", false},
        {"a pad for the own selection", {4, false, "green", false}, Action::pad_click, "green", true},
        {"a pad for the expired player's selection", {4, false, "orange", true}, Action::pad_click, "green", false},
        {"a pad with nothing selected", {4, false, "", false}, Action::pad_click, "green", false},
        {"Go on the own path", {4, false, "green", true}, Action::launch_path, "green", true},
        {"Go on the expired player's path", {4, false, "orange", true}, Action::launch_path, "green", false},
        {"Go for the player not to move", {4, false, "green", true}, Action::launch_path, "orange", false},
        {"Go during a jump sequence", {4, true, "orange", true}, Action::launch_path, "green", false},
        {"Go with no path", {4, false, "green", false}, Action::launch_path, "green", false},
        {"Go at move 2", {2, false, "green", true}, Action::launch_path, "green", false},
        {"Go at move 3", {3, false, "orange", true}, Action::launch_path, "orange", true},
        {"a marked label is not the colour", {3, false, "neworange", true}, Action::launch_path, "orange", false},
    };
    for (const Case& c : cases) EXPECT_EQ(turn_rules::allowed(c.turn, c.action, c.acting), c.allowed) << c.name;
}

// The colour follows from the parity of the counter: 1 and 11 are odd and give orange, 2 is even
// and gives green.
TEST(TurnRules, OrangeMovesOnOddCounters) {
    EXPECT_EQ(turn_rules::colour_to_move(1), "orange");
    EXPECT_EQ(turn_rules::colour_to_move(2), "green");
    EXPECT_EQ(turn_rules::colour_to_move(11), "orange");
}

namespace {

using rules::Cell;
using rules::Colour;
using rules::Direction;
using rules::Move;

// A slide is a move with a direction and an empty hop list.
Move slide(Cell frog, Direction d) { return Move{frog, d, {}}; }
// A jump lists its landing cells in order. Its direction is left in each case here, so these rows
// say nothing about how a jump's direction is treated.
Move jump(Cell frog, std::vector<Cell> hops) { return Move{frog, Direction::left, std::move(hops)}; }

}  // namespace

TEST(TurnRules, AReportedMoveIsAllowedOnlyForTheColourToMoveAndOnlyIfLegal) {
    // The opening, then orange (21, 18) right onto the island and green (26, 18) left.
    const rules::Position start = rules::Position::opening();
    // `apply` returns a new position, so `start` and `after_one` stay usable as rows of their own.
    // This slide also empties (21, 18), the cell on which the jump at move 3 lands.
    const rules::Position after_one = rules::apply(start, slide({21, 18}, Direction::right));
    const rules::Position after_two = rules::apply(after_one, slide({26, 18}, Direction::left));
    // The jump rows expect orange's turn at move 3, so the test stops here if the two slides did
    // not lead there.
    ASSERT_EQ(after_two.move, 3);
    struct Case {
        const char* name;
        // Points at one of the three local positions above, which outlive the table.
        const rules::Position* position;
        Colour acting;
        Move move;
        bool allowed;
    };
    // The first slide went right, so green's reply must go left: (26, 18) left passes and (21, 17)
    // right is refused. The jump from (21, 16) to (21, 18) passes over (21, 17).
    const Case cases[] = {
        {"orange opens onto the island", &start, Colour::orange, slide({21, 18}, Direction::right), true},
        {"green cannot open", &start, Colour::green, slide({26, 18}, Direction::left), false},
        {"orange may not move green's frog", &start, Colour::orange, slide({26, 18}, Direction::left), false},
        {"a slide onto a frog", &start, Colour::orange, slide({21, 18}, Direction::up), false},
        {"orange twice in a row", &after_one, Colour::orange, slide({21, 16}, Direction::right), false},
        {"green must reverse the first move", &after_one, Colour::green, slide({26, 18}, Direction::left), true},
        {"green's second move the same way", &after_one, Colour::green, slide({21, 17}, Direction::right), false},
        {"orange jumps at move 3", &after_two, Colour::orange, jump({21, 16}, {{21, 18}}), true},
        {"green jumps in orange's turn", &after_two, Colour::green, jump({21, 17}, {{21, 15}}), false},
        {"a jump over an empty cell", &after_two, Colour::orange, jump({21, 16}, {{23, 16}}), false},
        {"nobody's move", &after_two, Colour::none, jump({21, 16}, {{21, 18}}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(turn_rules::move_allowed(*c.position, c.acting, c.move), c.allowed) << c.name;

    // A copy with only the winner changed. The same jump by orange was allowed from `after_two` in
    // the table, so the winner alone must cause the refusal.
    rules::Position over = after_two;
    over.winner = Colour::green;
    EXPECT_FALSE(turn_rules::move_allowed(over, Colour::orange, jump({21, 16}, {{21, 18}}))) << "the game is over";
}
