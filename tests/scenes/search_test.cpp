// The neighbour search that runs when a frog of the colour to move is pressed.
#include <algorithm>

#include "tests/scenes/game_fixture.h"

namespace {

using Cells = std::vector<std::pair<int, int>>;

Cells cells(const std::vector<engine::Vec3>& list) {
    Cells out;
    for (auto v : list) out.emplace_back(static_cast<int>(v.x), static_cast<int>(v.y));
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

struct SearchCase {
    const char* name;
    std::vector<Placed> board;  // empty: the starting position
    int sx, sy;                 // the pressed frog
    Cells left, right, up, down;
    friend void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }
};

class Search : public SameDeviceGame, public ::testing::WithParamInterface<SearchCase> {};

}  // namespace

TEST_P(Search, FindsTheLandingCellsOfEveryChain) {
    const SearchCase& c = GetParam();
    begin();
    if (!c.board.empty()) arrange(c.board);
    ASSERT_NE(frog_at(c.sx, c.sy), nullptr);
    FrogController::move = frog_at(c.sx, c.sy)->tag() == "orange" ? 3 : 4;
    tap(c.sx, c.sy);
    EXPECT_EQ(fc().selectedObject, frog_at(c.sx, c.sy));
    EXPECT_EQ(cells(fc().left_availble_jump_space), c.left);
    EXPECT_EQ(cells(fc().right_availble_jump_space), c.right);
    EXPECT_EQ(cells(fc().up_availble_jump_space), c.up);
    EXPECT_EQ(cells(fc().down_availble_jump_space), c.down);
    // Nothing stays marked as jumped once the search is over.
    EXPECT_TRUE(scene().find_all_with_tag("neworange").empty());
    EXPECT_TRUE(scene().find_all_with_tag("newgreen").empty());
    EXPECT_EQ(scene().find_all_with_tag("orange").size(), 24u);
    EXPECT_EQ(scene().find_all_with_tag("green").size(), 24u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Search,
    ::testing::Values(
        // At the start the only jump is off the board: the frogs behind block the others.
        SearchCase{"StartOffBoard", {}, 21, 18, {{19, 18}}, {}, {}, {}},
        // A frog on the island pad next to it opens the jump onto the island.
        SearchCase{"IslandPadOccupied",
                   {{"orange", 21, 18}, {"green", 20, 18}, {"green", 22, 18}, {"green", 21, 19},
                    {"orange", 21, 20}, {"green", 21, 17}, {"orange", 21, 16}},
                   21, 18, {{19, 18}}, {{23, 18}}, {}, {}},
        // A neighbour with a frog directly behind it gives nothing in that direction.
        SearchCase{"BlockedBeyond", {{"orange", 23, 16}, {"green", 24, 16}, {"orange", 25, 16}}, 23, 16, {}, {}, {}, {}},
        // Right, then up: the middle landing in the right list, the last in the up list.
        SearchCase{"ChainRightThenUp", {{"orange", 20, 15}, {"green", 21, 15}, {"green", 22, 16}}, 20, 15, {},
                   {{22, 15}}, {{22, 17}}, {}},
        // A frog of the mover's own colour can be jumped too.
        SearchCase{"OwnColourJumpable", {{"orange", 22, 16}, {"orange", 22, 15}}, 22, 16, {}, {}, {}, {{22, 14}}},
        // The frog at (22, 14) is jumped rightwards by the first branch (left), so the
        // last branch (down) cannot jump it leftwards to (21, 14) again.
        SearchCase{"FrogJumpedOncePerSearch",
                   {{"orange", 23, 16}, {"green", 22, 16}, {"green", 21, 15}, {"green", 22, 14}, {"green", 23, 15}},
                   23, 16, {{21, 16}}, {{23, 14}}, {}, {{21, 14}, {23, 14}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SameDeviceGame, SearchLandingBeyondTheBoardCannotBeClicked) {
    begin();
    tap(21, 18);
    ASSERT_EQ(cells(fc().left_availble_jump_space), (Cells{{19, 18}}));
    EXPECT_EQ(pad_at(19, 18), nullptr);
    EXPECT_FALSE(scene().physics().raycast({19, 18}, {0, 0}, 0));
}
