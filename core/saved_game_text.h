#pragma once
// The text forms of a saved game's entries, and the check that a whole record
// can be resumed. Every save and every reader goes through these, so the file
// reads the same on any device whatever its locale.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/math.h"

namespace saved_game {

// Entries of a record, in order: 24 green positions, 24 orange positions,
// 24 + 24 pose codes, then the move counter, the island counts, the colours,
// the toss value and the first direction.
inline constexpr std::size_t entry_count = 103;
inline constexpr std::size_t green_positions = 0, orange_positions = 24, green_poses = 48, orange_poses = 72;
inline constexpr std::size_t move_entry = 96, green_island_entry = 97, orange_island_entry = 98,
                             player1_entry = 99, player2_entry = 100, coin_entry = 101, direction_entry = 102;

// "(20.0, 13.0, 0.0)": one decimal each, a point as separator, comma and blank between.
std::string vector_text(engine::Vec3 v);

// The whole part of the number in the `length` characters of `entry` from
// `start` (blanks around it allowed): "(21.5, 13.0, 0.0)" gives 21 from
// character 1 and 13 from character 6. Nothing when those characters do not
// start with a number.
std::optional<float> whole_part_at(std::string_view entry, std::size_t start, std::size_t length = 3);

// A decimal integer filling the whole text (an optional sign, digits).
std::optional<int> integer_text(std::string_view text);

// What a real game can leave in a record. A file outside these ranges is
// damaged (or hostile) and is never offered: the counters are added to and
// compared as they are resumed, so a value near the integer limit would overflow.
//
// A position's whole parts lie on the board, or one cell short of its left and
// bottom edges (a captured frog sliding off the corner cells), or it is the
// parking point (40, 40).
inline constexpr int lowest_x = 19, highest_x = 27, lowest_y = 12, highest_y = 20;
// Pose codes run from 0 (the animator's default) to 50 (after a celebration).
inline constexpr int lowest_pose = 0, highest_pose = 50;
// The move counter starts at 1 and grows by one a turn; a million turns of a
// minute each is more than two years of play.
inline constexpr int lowest_move = 1, highest_move = 1'000'000;
// An island count is a number of frogs of one colour.
inline constexpr int lowest_island_count = 0, highest_island_count = 24;

// Why a record cannot be resumed, or empty when every entry reads as its rules
// say: at least 103 entries, positions whose x and y parse, integers where the
// record holds integers, every position and number inside the ranges above,
// "orange"/"green" for the colours, 1 or 2 for the toss, and a first direction
// that is null or one of up, down, left, right.
std::string why_not_resumable(const std::vector<std::optional<std::string>>& entries);

}  // namespace saved_game
