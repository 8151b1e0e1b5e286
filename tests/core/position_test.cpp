// The rules value over plain positions: the opening, the landings the board's
// search shows, jump paths, apply with its captures and island contest, and the hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/position.h"

namespace {

using rules::Cell;
using rules::Colour;
using rules::Direction;
using rules::Move;
using rules::Position;

// Rows from the top (y 20 to 13), x 20 to 27: O orange, G green, anything else empty.
Position board(const std::vector<std::string>& rows, int move) {
    Position p;
    p.move = move;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Cell cell{20 + static_cast<int>(c), 20 - static_cast<int>(r)};
            if (rows[r][c] == 'O') p.set(cell, Colour::orange);
            if (rows[r][c] == 'G') p.set(cell, Colour::green);
        }
    p.island_orange = p.island_count(Colour::orange);
    p.island_green = p.island_count(Colour::green);
    p.contest = p.island_orange + p.island_green > 1;
    return p;
}

bool contains(const std::vector<Move>& moves, const Move& m) {
    return std::find(moves.begin(), moves.end(), m) != moves.end();
}

}  // namespace

TEST(Position, TheOpeningSlidesAnOrangeFrogOntoTheIslandAndTheAnswerReversesIt) {
    const Position p = Position::opening();
    EXPECT_EQ(p.island_count(Colour::orange) + p.island_count(Colour::green), 0);
    const auto first = rules::legal_moves(p);
    ASSERT_EQ(first.size(), 8u);  // the orange half of the ring around the island
    for (const Move& m : first) {
        EXPECT_FALSE(m.is_jump());
        EXPECT_TRUE(rules::on_island(m.destination()));
    }
    const Position q = rules::apply(p, Move{{21, 16}, Direction::right, {}});
    EXPECT_EQ(q.move, 2);
    EXPECT_EQ(q.first_direction, Direction::right);
    EXPECT_EQ(q.island_orange, 1);
    EXPECT_FALSE(q.contest);
    // Green answers to the left, from the island's right side only.
    const auto second = rules::legal_moves(q);
    ASSERT_EQ(second.size(), 2u);
    for (const Move& m : second) {
        EXPECT_EQ(m.slide, Direction::left);
        EXPECT_EQ(m.frog.x, 26);
    }
    const Position r = rules::apply(q, second.front());
    EXPECT_TRUE(r.contest);
    EXPECT_FALSE(r.winner);
    EXPECT_EQ(r.moves_orange, 1);
    EXPECT_EQ(r.moves_green, 1);
}

TEST(Position, NoJumpBeforeMoveThree) {
    const Position p = board({"OG......"}, 2);
    for (const Move& m : rules::legal_moves(p)) EXPECT_FALSE(m.is_jump());
    const Position q = board({"GO......"}, 4);
    EXPECT_TRUE(contains(rules::legal_moves(q), Move{{20, 20}, Direction::left, {{22, 20}}}));
}

TEST(Position, JumpPathsFollowTheLandingsTheSearchShows) {
    // Orange on (20, 13): right over (21, 13), then up over (22, 14), then right over (23, 15).
    const Position p = board({"........", "........", "........", "........", "........", "...G....", "..G.....",
                              "OG......"},
                             3);
    const auto landings = rules::found_landings(p, {20, 13});
    EXPECT_EQ(landings, (std::vector<Cell>{{22, 13}, {22, 15}, {24, 15}}));
    const auto moves = rules::legal_moves(p);
    EXPECT_TRUE(contains(moves, Move{{20, 13}, Direction::left, {{22, 13}}}));
    EXPECT_TRUE(contains(moves, Move{{20, 13}, Direction::left, {{22, 13}, {22, 15}}}));
    EXPECT_TRUE(contains(moves, Move{{20, 13}, Direction::left, {{22, 13}, {22, 15}, {24, 15}}}));
    // Not a landing of the search, though it is one hop from (22, 13): nothing stands on (23, 13).
    EXPECT_FALSE(contains(moves, Move{{20, 13}, Direction::left, {{22, 13}, {24, 13}}}));
}

TEST(Position, AJumpedFrogBlocksTheRestOfTheSearchButADirectionsFirstFrogOnlyAfterItsChains) {
    // Orange on (22, 16) with green frogs around it: left over (21, 16) to (20, 16),
    // then the first frog (21, 16) is marked; the right direction then goes over (23, 16).
    const Position p = board({"........", "........", "........", "........", ".GOG....", "........", "........",
                              "........"},
                             5);
    const auto landings = rules::found_landings(p, {22, 16});
    EXPECT_EQ(landings, (std::vector<Cell>{{20, 16}, {24, 16}}));
}

TEST(Position, ADoubleCaptureEmptiesTheIslandOfGreenAndOrangeWins) {
    // Orange (22, 16) jumps right over green (23, 16) to (24, 16), then up over green (24, 17) to (24, 18).
    Position p = board({"........", "........", "........", "....G...", "..OG....", "........", "........",
                        "......OG"},
                       7);
    ASSERT_TRUE(p.contest);
    const Move m{{22, 16}, Direction::left, {{24, 16}, {24, 18}}};
    ASSERT_TRUE(contains(rules::legal_moves(p), m));
    const Position q = rules::apply(p, m);
    EXPECT_EQ(q.at({24, 18}), Colour::orange);
    EXPECT_EQ(q.at({23, 16}), Colour::none);
    EXPECT_EQ(q.at({24, 17}), Colour::none);
    EXPECT_EQ(q.captured_green, 2);
    EXPECT_EQ(q.island_green, 0);
    EXPECT_EQ(q.winner, Colour::orange);
    EXPECT_EQ(q.moves_orange, 1);
    EXPECT_EQ(q.move, 8);
}

TEST(Position, JumpingOwnFrogsOrACellEmptiedEarlierCapturesNothing) {
    // Orange jumps its own frog, then over a green frog, then back over the same
    // green frog's cell along the other axis: the second pass captures nothing.
    Position p = board({"........", "........", "........", "........", "........", "........", "........",
                        "OO.G...."},
                       3);
    const Move m{{20, 13}, Direction::left, {{22, 13}, {24, 13}}};
    const Position q = rules::apply(p, m);
    EXPECT_EQ(q.at({21, 13}), Colour::orange);
    EXPECT_EQ(q.captured_green, 1);
    EXPECT_EQ(q.captured_orange, 0);
}

TEST(Position, TheSlidesOfTheUncountedColourAreNotCounted) {
    Position p = board({"G......O"}, 4);
    p.uncounted_slides = Colour::green;
    const Position q = rules::apply(p, Move{{20, 20}, Direction::down, {}});
    EXPECT_EQ(q.moves_green, 0);
    const Position r = rules::time_up(q);
    EXPECT_EQ(r.moves_orange, 1);
    EXPECT_EQ(r.move, 6);
}

TEST(Position, TheIslandContestStartsWithTheSecondFrogAndOnlyThenCountsFrogsLeaving) {
    int orange = 0, green = 0;
    bool contest = false;
    rules::count_island_entry(Colour::orange, orange, green, contest);
    EXPECT_FALSE(contest);
    // Before the contest a frog leaving is not taken off: orange keeps its one.
    rules::count_island_exit(Colour::orange, orange, green, contest);
    EXPECT_EQ(orange, 1);
    EXPECT_EQ(rules::island_loser(orange, green, contest), std::nullopt);
    rules::count_island_entry(Colour::green, orange, green, contest);
    EXPECT_TRUE(contest);
    EXPECT_EQ(rules::island_loser(orange, green, contest), std::nullopt);
    rules::count_island_exit(Colour::green, orange, green, contest);
    EXPECT_EQ(green, 0);
    EXPECT_EQ(rules::island_loser(orange, green, contest), Colour::green);
    // Both below one: orange is tested first.
    EXPECT_EQ(rules::island_loser(0, 0, true), Colour::orange);
    EXPECT_EQ(rules::island_loser(0, 0, false), std::nullopt);
}

TEST(Position, TheHashIsStableAndTellsPositionsApart) {
    const Position p = Position::opening();
    // Pinned: the hash is part of what other code may store and compare.
    EXPECT_EQ(rules::hash(p), 4876853251771343252ull);
    const Position q = rules::apply(p, rules::legal_moves(p).front());
    EXPECT_NE(rules::hash(p), rules::hash(q));
    Position r = p;
    r.moves_orange = 1;
    EXPECT_NE(rules::hash(p), rules::hash(r));
}
