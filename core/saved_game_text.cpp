/*
 * Writes positions as text and judges whether a record read back can be resumed. The number
 * readers return nothing instead of guessing, and why_not_resumable builds on them in stages: it
 * first makes sure that the numeric entries parse, then tests ranges on values it can unwrap
 * without another check. The first broken rule ends the check, and its message is the answer.
 */
#include "core/saved_game_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

namespace saved_game {

namespace {

// One decimal, rounded half away from zero, with '.' whatever the C locale says.
std::string one_decimal(float value) {
    // Working in whole tenths leaves only integers to format: 20.25 becomes 202.5, rounds to 203
    // and prints as "20.3"; -1.25 prints as "-1.3".
    const double tenths = std::round(static_cast<double>(value) * 10.0);
    // Infinity and NaN have no integer form, so they are written as zero.
    if (!std::isfinite(tenths)) return "0.0";
    long long t = static_cast<long long>(tenths);
    // -0.04 rounds to zero tenths, which is not below zero, so it prints as "0.0" without a sign.
    const bool negative = t < 0;
    if (negative) t = -t;
    std::string s = negative && t != 0 ? "-" : "";
    s += std::to_string(t / 10);
    s += '.';
    s += static_cast<char>('0' + t % 10);
    return s;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string vector_text(engine::Vec3 v) {
    return "(" + one_decimal(v.x) + ", " + one_decimal(v.y) + ", " + one_decimal(v.z) + ")";
}

std::optional<float> whole_part_at(std::string_view entry, std::size_t start, std::size_t length) {
    if (start >= entry.size()) return std::nullopt;
    // In "(21.5, 13.0, 0.0)" the window from 1 is "21." and the one from 6 is " 13"; the blank is
    // trimmed and they read as 21 and 13.
    std::string_view s = entry.substr(start, length);
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    // Leading digits (with an optional sign) are the whole part; a point and
    // more digits may follow inside the window, anything else may not.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const std::size_t digits_from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits_from) return std::nullopt;
    const std::size_t digits_to = i;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    // A comma ends a short number inside the window, so "9, " gives 9, while "9x" gives nothing.
    if (i != s.size() && s[i] != ',') return std::nullopt;
    int whole = 0;
    // Only the digits are parsed, since from_chars takes no plus sign; a minus is put back below.
    const auto r = std::from_chars(s.data() + digits_from, s.data() + digits_to, whole);
    if (r.ec != std::errc()) return std::nullopt;
    return static_cast<float>(s.front() == '-' ? -whole : whole);
}

std::optional<int> integer_text(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    // Comparing the end pointer rejects trailing characters: "12a" parses as 12 but stops at the
    // a. A number too large for an int sets the error code.
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
    return v;
}

std::string why_not_resumable(const std::vector<std::optional<std::string>>& entries) {
    // Longer records pass; entries past the 103rd are not looked at.
    if (entries.size() < entry_count) return fmt::format("it has {} entries, {} expected", entries.size(), entry_count);
    auto text_of = [&](std::size_t i) -> std::string_view { return entries[i] ? std::string_view(*entries[i]) : ""; };
    for (std::size_t i = green_positions; i < green_poses; ++i) {
        const std::string_view e = text_of(i);
        // At least "(x.x, y.y" plus the closing part: the shortest vector text is 9 characters.
        if (e.size() < 9 || e.front() != '(' || e.back() != ')' || !whole_part_at(e, 1) || !whole_part_at(e, 6))
            return fmt::format("entry {} is not a position: \"{}\"", i, e.substr(0, 40));
        const float x = *whole_part_at(e, 1), y = *whole_part_at(e, 6);
        // Both coordinates must match, so (40, 13) is refused, being neither parked nor in range.
        const bool parked = x == 40 && y == 40;
        const bool near_board = x >= lowest_x && x <= highest_x && y >= lowest_y && y <= highest_y;
        if (!parked && !near_board) return fmt::format("entry {} is off the board: \"{}\"", i, e.substr(0, 40));
    }
    // Runs from 48 to 101 without the two colours at 99 and 100, so the unwraps of integer_text
    // further down cannot meet an empty result.
    for (std::size_t i = green_poses; i <= coin_entry; ++i) {
        if (i == player1_entry || i == player2_entry) continue;
        if (!integer_text(text_of(i))) return fmt::format("entry {} is not a number: \"{}\"", i, text_of(i).substr(0, 40));
    }
    auto outside = [&](std::size_t i, int lowest, int highest) {
        const int v = *integer_text(text_of(i));
        return v < lowest || v > highest;
    };
    for (std::size_t i = green_poses; i < move_entry; ++i)
        if (outside(i, lowest_pose, highest_pose))
            return fmt::format("entry {} is not a pose code: {}", i, text_of(i).substr(0, 20));
    if (outside(move_entry, lowest_move, highest_move))
        return fmt::format("the move counter {} is out of range", text_of(move_entry).substr(0, 20));
    for (std::size_t i : {green_island_entry, orange_island_entry})
        if (outside(i, lowest_island_count, highest_island_count))
            return fmt::format("the island count {} is out of range", text_of(i).substr(0, 20));
    const std::string_view p1 = text_of(player1_entry), p2 = text_of(player2_entry);
    const bool colours_ok = (p1 == "orange" && p2 == "green") || (p1 == "green" && p2 == "orange");
    if (!colours_ok) return fmt::format("the colours \"{}\" and \"{}\" are not orange and green", p1.substr(0, 20), p2.substr(0, 20));
    const int coin = *integer_text(text_of(coin_entry));
    if (coin != 1 && coin != 2) return fmt::format("the toss value {} is neither 1 nor 2", coin);
    const std::string_view d = text_of(direction_entry);
    if (!(d.empty() || d == "up" || d == "down" || d == "left" || d == "right"))
        return fmt::format("the first direction \"{}\" is not up, down, left or right", d.substr(0, 20));
    return {};
}

}  // namespace saved_game
