/*
 * Lists the computer's legal jumps and slides on a board value and picks one by a fixed order of
 * preference. rated_jumps and slides produce the candidates, best picks among the jumps on either
 * side of the path rule, and fallback_move tries the groups in turn. No state is kept between
 * calls, and chance enters only through draw, which is used for slides alone.
 */
#include "ai/fallback_move.h"

#include <algorithm>

namespace ai {

using rules::Cell;
using rules::Colour;
using rules::Direction;
using rules::Move;

// The tests run in order, x before y, so a corner frog at (20, 20) may only go right. What passes
// all four is x 22 to 25 and y 15 to 18; from (25, 18) only left and down remain.
bool slide_region_allows(Cell from, Direction d) {
    const Cell to = rules::step(from, d);
    if (from.x <= 21) return d == Direction::right;
    if (from.x >= 26) return d == Direction::left;
    if (from.y >= 19) return d == Direction::down;
    if (from.y <= 14) return d == Direction::up;
    // The middle of the board is the island: its frogs stay on it.
    return rules::on_island(to);
}

namespace {

struct RatedJump {
    Move move;
    int rating = 0;
};

// The legal single jumps of the computer's frogs in list order, each with its rating.
std::vector<RatedJump> rated_jumps(const FallbackBoard& b) {
    std::vector<RatedJump> out;
    const rules::Position& p = b.position;
    // Moves 1 and 2 are slides only, so no jump is offered before move 3.
    if (p.move < 3) return out;
    const Colour me = p.to_move();
    for (const Cell f : b.computer_frogs) {
        // Skips a listed cell where the position does not show a frog of the colour to move.
        if (p.at(f) != me) continue;
        for (Direction d : rules::all_directions) {
            const Cell over = rules::step(f, d), landing = rules::step(f, d, 2);
            const Colour jumped = p.at(over);
            if (jumped == Colour::none || !p.empty(landing)) continue;
            int rating = 0;
            if (jumped != me) {
                const bool on_island_list = std::find(b.human_frogs_on_island.begin(), b.human_frogs_on_island.end(),
                                                      over) != b.human_frogs_on_island.end();
                // The caller's list decides, not the coordinates: a human frog missing from it
                // counts 10 wherever it stands.
                rating = on_island_list ? 50 : 10;
            }
            // Each jump has exactly one hop, which path_rule_allows relies on when it reads the
            // front of hops.
            out.push_back({Move{f, d, {landing}}, rating});
        }
    }
    return out;
}

std::vector<Move> slides(const FallbackBoard& b) {
    std::vector<Move> out;
    const rules::Position& p = b.position;
    const Colour me = p.to_move();
    for (const Cell f : b.computer_frogs) {
        if (p.at(f) != me) continue;
        for (Direction d : rules::all_directions) {
            if (!p.empty(rules::step(f, d))) continue;
            // The second move must run opposite to the first: after a slide left, only right is
            // kept.
            if (p.move == 2 && p.first_direction && d != rules::reverse(*p.first_direction)) continue;
            out.push_back(Move{f, d, {}});
        }
    }
    return out;
}

// Considers only jumps for which keep returns keep_value. The strict comparison lets the earlier
// jump win a tie: of ratings 10, 50, 50 the second is taken.
std::optional<Move> best(const std::vector<RatedJump>& jumps, bool (*keep)(const FallbackBoard&, const Move&),
                         const FallbackBoard& b, bool keep_value) {
    const RatedJump* top = nullptr;
    for (const RatedJump& j : jumps)
        if (keep(b, j.move) == keep_value && (!top || j.rating > top->rating)) top = &j;
    if (!top) return std::nullopt;
    return top->move;
}

// For jumps only, since a slide has no hops to read.
bool path_rule_allows(const FallbackBoard& b, const Move& m) {
    return !(rules::on_island(m.frog) && b.computer_frogs_on_island <= 1 && !rules::on_island(m.hops.front()));
}

}  // namespace

std::optional<Move> fallback_move(const FallbackBoard& b, const std::function<int(int)>& draw) {
    const std::vector<RatedJump> jumps = rated_jumps(b);
    if (auto m = best(jumps, path_rule_allows, b, true)) return m;
    const std::vector<Move> all_slides = slides(b);
    std::vector<Move> preferred, others;
    for (const Move& m : all_slides) (slide_region_allows(m.frog, m.slide) ? preferred : others).push_back(m);
    // The drawn number is used directly as an index, so draw must stay within 0 to n - 1; it is
    // never called with 0.
    if (!preferred.empty()) return preferred[static_cast<std::size_t>(draw(static_cast<int>(preferred.size())))];
    // Any jump still available here breaks the path rule, or the first call to best would have
    // returned it.
    if (auto m = best(jumps, path_rule_allows, b, false)) return m;
    if (!others.empty()) return others[static_cast<std::size_t>(draw(static_cast<int>(others.size())))];
    return std::nullopt;
}

}  // namespace ai
