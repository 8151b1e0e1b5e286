// A computer turn always ends: when its attempts keep finding nothing although
// a legal move exists, the fallback move is played; when the side to move has
// no legal move at all, the game ends and that side loses.
#include "ai/fallback_move.h"
#include "core/scene_position.h"
#include "tests/ai/computer_fixture.h"

namespace {

// A board drawn as rows from the top (y 20 to 13), x 20 to 27: O orange, G green,
// anything else empty.
std::vector<Placed> board_of(const std::vector<std::string>& rows) {
    std::vector<Placed> out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const int x = 20 + static_cast<int>(c), y = 20 - static_cast<int>(r);
            if (rows[r][c] == 'O') out.push_back({"orange", x, y});
            if (rows[r][c] == 'G') out.push_back({"green", x, y});
        }
    return out;
}

// The position of a game against the computer that once stalled for good at
// move 57, the computer holding orange: every rating is 0, the draw keeps
// falling on the three frogs off the island, whose slides its regions refuse,
// and a drawn frog's jump is never played.
const std::vector<std::string> stalled_at_57 = {
    "........",
    ".....O..",
    "..,G,O..",
    "..,G,O..",
    "..,,,O..",
    ".OO,OO..",
    "....O...",
    ".......G",
};

}  // namespace

TEST_F(ComputerGame, TheComputerMovesInThePositionThatOnceStalled) {
    begin(2);
    arrange(board_of(stalled_at_57));
    computer_turn_at(57);
    const auto before = rules::position_of(fc());
    ASSERT_TRUE(before);
    // Four attempts of about two seconds each, then the fallback.
    seconds(15);
    EXPECT_EQ(FrogController_AI::move, 58);
    const auto after = rules::position_of(fc());
    ASSERT_TRUE(after);
    EXPECT_NE(after->cells, before->cells);
    EXPECT_EQ(fc().fallback_moves_played, 1);
    EXPECT_FALSE(vdm().is_game_finished);
}

namespace rules {
void PrintTo(const Move& m, std::ostream* os) {
    *os << "(" << m.frog.x << "," << m.frog.y << ")";
    if (!m.is_jump()) *os << " slide " << static_cast<int>(m.slide);
    for (Cell h : m.hops) *os << " -> (" << h.x << "," << h.y << ")";
}
}  // namespace rules

namespace {

using rules::Cell;
using rules::Colour;
using rules::Direction;

struct FallbackCase {
    const char* name;
    int move;
    std::vector<std::pair<Cell, Colour>> frogs;  // the computer holds green; its frogs in list order
    std::vector<Cell> human_on_island;
    int computer_on_island;
    std::optional<rules::Move> expected;
    friend void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }
};

class Fallback : public ::testing::TestWithParam<FallbackCase> {};

rules::Move slide(Cell f, Direction d) { return rules::Move{f, d, {}}; }
rules::Move hop(Cell f, Cell to) { return rules::Move{f, Direction::left, {to}}; }

}  // namespace

TEST_P(Fallback, ChoosesByTheDocumentedOrder) {
    const FallbackCase& c = GetParam();
    ai::FallbackBoard b;
    b.position.move = c.move;
    if (c.move == 2) b.position.first_direction = Direction::left;
    for (const auto& [cell, who] : c.frogs) {
        b.position.set(cell, who);
        if (who == Colour::green) b.computer_frogs.push_back(cell);
    }
    b.human_frogs_on_island = c.human_on_island;
    b.computer_frogs_on_island = c.computer_on_island;
    // Every draw of the seeded source gives the same answer where only one move qualifies.
    for (int draw = 0; draw < 3; ++draw) {
        const auto m = ai::fallback_move(b, [draw](int n) { return draw % n; });
        EXPECT_EQ(m, c.expected) << "draw " << draw;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Fallback,
    ::testing::Values(
        // The best-rated jump: over a human frog on the island beats one off it and one over its own frog.
        FallbackCase{"BestRatedJump", 30,
                     {{{20, 20}, Colour::green}, {{21, 20}, Colour::green},                 // own frog: 0
                      {{26, 13}, Colour::green}, {{26, 14}, Colour::orange},                // off the island: 10
                      {{24, 14}, Colour::green}, {{24, 15}, Colour::orange}},               // on the island: 50
                     {{24, 15}}, 0, hop({24, 14}, {24, 16})},
        FallbackCase{"TiesGoToTheEarlierFrog", 30,
                     {{{26, 13}, Colour::green}, {{26, 14}, Colour::orange}, {{20, 14}, Colour::green},
                      {{21, 14}, Colour::orange}},
                     {}, 0, hop({26, 13}, {26, 15})},
        // A lone island frog does not jump off the island while a slide its regions allow exists ...
        FallbackCase{"LoneIslandFrogSlidesRatherThanLeave", 30,
                     {{{22, 16}, Colour::green}, {{22, 15}, Colour::orange}, {{21, 16}, Colour::orange},
                      {{22, 17}, Colour::orange}, {{22, 18}, Colour::orange}},
                     {}, 1, slide({22, 16}, Direction::right)},
        // ... but leaves when nothing else is open.
        FallbackCase{"LoneIslandFrogLeavesWhenNothingElse", 30,
                     {{{22, 16}, Colour::green}, {{22, 15}, Colour::orange}, {{21, 16}, Colour::orange},
                      {{22, 17}, Colour::orange}, {{23, 16}, Colour::orange}, {{24, 16}, Colour::orange},
                      {{22, 18}, Colour::orange}, {{20, 16}, Colour::orange}},
                     {}, 1, hop({22, 16}, {22, 14})},
        // Slides: a rim frog slides towards the island whatever the draw ...
        FallbackCase{"RimFrogSlidesTowardsTheIsland", 30, {{{20, 16}, Colour::green}, {{27, 20}, Colour::orange}}, {},
                     0, slide({20, 16}, Direction::right)},
        // ... and any other way when that is the only slide there is.
        FallbackCase{"RimFrogSlidesAnyWayLeft", 30,
                     {{{20, 16}, Colour::green}, {{21, 16}, Colour::orange}, {{22, 16}, Colour::orange},
                      {{20, 17}, Colour::orange}, {{20, 18}, Colour::orange}},
                     {}, 0, slide({20, 16}, Direction::down)},
        // Move 2 reverses a first move to the left: only a slide right, even off
        // the slide regions when nothing else is legal.
        FallbackCase{"SecondMoveReversesTheFirst", 2, {{{26, 16}, Colour::green}, {{27, 20}, Colour::orange}}, {}, 0,
                     slide({26, 16}, Direction::right)},
        FallbackCase{"SecondMoveRight", 2, {{{24, 19}, Colour::green}, {{24, 18}, Colour::orange}}, {}, 0,
                     slide({24, 19}, Direction::right)},
        // No jump before move 3.
        FallbackCase{"NoJumpInTheOpening", 2,
                     {{{20, 20}, Colour::green}, {{21, 20}, Colour::orange}, {{20, 19}, Colour::orange}}, {}, 0,
                     std::nullopt},
        FallbackCase{"NoLegalMove", 30,
                     {{{20, 20}, Colour::green}, {{21, 20}, Colour::orange}, {{22, 20}, Colour::orange},
                      {{20, 19}, Colour::orange}, {{20, 18}, Colour::orange}},
                     {}, 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });
