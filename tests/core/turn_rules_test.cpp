// Who may act: the colour to move, once nothing moves, on its own selection;
// Go from move 3 with a picked path.
#include <gtest/gtest.h>

#include "core/turn_rules.h"

namespace {

using turn_rules::Action;
using turn_rules::TurnView;

struct Case {
    const char* name;
    TurnView turn;
    Action action;
    const char* acting;
    bool allowed;
};

}  // namespace

TEST(TurnRules, OnlyThePlayerToMoveActsOnTheirOwnSelection) {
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

TEST(TurnRules, OrangeMovesOnOddCounters) {
    EXPECT_EQ(turn_rules::colour_to_move(1), "orange");
    EXPECT_EQ(turn_rules::colour_to_move(2), "green");
    EXPECT_EQ(turn_rules::colour_to_move(11), "orange");
}
