#include "core/position.h"

namespace rules {

namespace {

template <class F>
void for_each_cell(F&& f) {
    for (int y = bottom_y; y <= top_y; ++y)
        for (int x = min_x; x <= max_x; ++x) f(Cell{x, y});
}

// Move 2 must reverse move 1; the other moves slide any way.
bool slide_direction_allowed(const Position& p, Direction d) {
    return p.move != 2 || !p.first_direction || d == reverse(*p.first_direction);
}

}  // namespace

int Position::island_count(Colour c) const {
    int n = 0;
    for_each_cell([&](Cell cell) { n += on_island(cell) && at(cell) == c; });
    return n;
}

Position Position::opening() {
    Position p;
    for_each_cell([&](Cell c) {
        if (!on_island(c)) p.set(c, (c.x + c.y) % 2 != 0 ? Colour::orange : Colour::green);
    });
    return p;
}

std::vector<Move> legal_slides(const Position& p) {
    std::vector<Move> out;
    const Colour me = p.to_move();
    for_each_cell([&](Cell c) {
        if (p.at(c) != me) return;
        for (Direction d : all_directions)
            if (slide_direction_allowed(p, d) && p.empty(step(c, d))) out.push_back(Move{c, d, {}});
    });
    return out;
}

std::vector<Move> legal_single_jumps(const Position& p) {
    std::vector<Move> out;
    if (p.move < 3) return out;
    const Colour me = p.to_move();
    for_each_cell([&](Cell c) {
        if (p.at(c) != me) return;
        for (Direction d : all_directions)
            if (p.at(step(c, d)) != Colour::none && p.empty(step(c, d, 2))) out.push_back(Move{c, d, {step(c, d, 2)}});
    });
    return out;
}

bool has_legal_move(const Position& p) { return !legal_slides(p).empty() || !legal_single_jumps(p).empty(); }

}  // namespace rules
