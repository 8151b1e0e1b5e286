/*
 * Works out, on a plain 64-cell value, which moves the rules allow and what position each leads
 * to. legal_moves gathers the slides and, from move 3, asks LandingSearch for the cells each
 * frog's chains reach; jump_paths then strings those landings into hop sequences. apply replays a
 * chosen move on a copy and keeps captures, island counts, turn counts and winner in step. The two
 * halves see different boards: the search removes no frog, while apply empties cells as it goes.
 */
#include "core/position.h"

#include <algorithm>

namespace rules {

namespace {

template <class F>
void for_each_cell(F&& f) {
    for (int y = bottom_y; y <= top_y; ++y)
        for (int x = min_x; x <= max_x; ++x) f(Cell{x, y});
}

// Move 2 must reverse move 1; the other moves slide any way.
bool slide_direction_allowed(const Position& p, Direction d) {
    // Move 2 without a recorded first direction, as time_up leaves it when move 1 runs out, may
    // slide any way.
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
        // The parity of x + y lays the checkerboard: (20, 13) sums to 33 and is orange, (21, 13)
        // sums to 34 and is green. The 48 cells off the island split into 24 of each.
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

// Single hops are enough to test, because the first hop of a longer path is itself a single jump
// onto an empty pad.
bool has_legal_move(const Position& p) { return !legal_slides(p).empty() || !legal_single_jumps(p).empty(); }

namespace {

constexpr std::size_t at_index(Cell c) { return static_cast<std::size_t>(Position::index(c)); }

// The neighbour search as the board's probes run it. A probe reports what is
// on the next cell: a frog (marked or not), the board's edge, or nothing. Each
// frog's probe keeps the results of the rays it cast last; a continuation casts
// its three rays first and then tests them one after the other, so a chain that
// comes back through the same frog (only a direction's first frog can be jumped
// twice) leaves that frog's later tests with the rays of the later cast.
class LandingSearch {
public:
    explicit LandingSearch(const Position& p) : p_(p) {}

    std::vector<Cell> run(Cell s) {
        // These rays stay in a local array that the chains cannot overwrite; between cast and test
        // only the marks can change. A neighbour marked by an earlier direction's chain is
        // skipped, so the outcome depends on the order of directions.
        Ray first[4];
        for (Direction d : all_directions) first[static_cast<int>(d)] = cast(s, d);
        for (Direction d : all_directions) {
            const Ray r = first[static_cast<int>(d)];
            if (!jumpable(r)) continue;
            const Cell landing = step(r.cell, d);
            if (blocked(landing)) continue;
            found_.push_back(landing);
            continue_from(r.cell, d, landing);
            marked_[at_index(r.cell)] = true;
        }
        return std::move(found_);
    }

private:
    struct Ray {
        bool hit = false;  // a frog or the edge
        Cell cell;
    };

    // The mover still stands on its start cell in p_, so a chain may jump over that cell but
    // cannot land on it.
    bool occupied(Cell c) const { return on_board(c) && p_.at(c) != Colour::none; }
    bool blocked(Cell c) const { return !on_board(c) || occupied(c); }
    Ray cast(Cell from, Direction d) const {
        const Cell c = step(from, d);
        return {blocked(c), c};
    }
    // The edge is a hit too, so occupied has to come before the mark lookup: off the board, (28,
    // 13) would index slot 8, which belongs to (20, 14).
    bool jumpable(Ray r) const { return r.hit && occupied(r.cell) && !marked_[at_index(r.cell)]; }

    // The probe of the frog on `frog`, after a jump over it in direction `d` landing on `pos`.
    void continue_from(Cell frog, Direction d, Cell pos) {
        auto& rays = cache_[at_index(frog)];
        auto cast_into = [&](Direction e) { rays[static_cast<int>(e)] = cast(pos, e); };
        switch (d) {
            case Direction::left:
                cast_into(Direction::left), cast_into(Direction::down), cast_into(Direction::up);
                handle(frog, Direction::left, false), handle(frog, Direction::up, false),
                    handle(frog, Direction::down, false);
                break;
            case Direction::right:
                cast_into(Direction::down), cast_into(Direction::right), cast_into(Direction::up);
                handle(frog, Direction::right, true), handle(frog, Direction::up, false),
                    handle(frog, Direction::down, false);
                break;
            case Direction::up:
                cast_into(Direction::left), cast_into(Direction::right), cast_into(Direction::up);
                handle(frog, Direction::left, false), handle(frog, Direction::right, false),
                    handle(frog, Direction::up, false);
                break;
            case Direction::down:
                cast_into(Direction::left), cast_into(Direction::down), cast_into(Direction::right);
                handle(frog, Direction::left, false), handle(frog, Direction::right, false),
                    handle(frog, Direction::down, false);
                break;
        }
    }

    void handle(Cell probe_frog, Direction d, bool mark_first) {
        const Ray r = cache_[at_index(probe_frog)][static_cast<int>(d)];
        if (!jumpable(r)) return;
        const Cell landing = step(r.cell, d);
        if (blocked(landing)) return;
        // Both branches mark before recursing, which is what ends the recursion; they differ only
        // in the order of results. With frogs on (21, 13), (23, 13) and (25, 13) and only the pads
        // right behind them open, a search from (20, 13) finds (22, 13), (26, 13), then (24, 13).
        if (mark_first) {
            marked_[at_index(r.cell)] = true;
            continue_from(r.cell, d, landing);
            found_.push_back(landing);
        } else {
            found_.push_back(landing);
            marked_[at_index(r.cell)] = true;
            continue_from(r.cell, d, landing);
        }
    }

    const Position& p_;
    std::array<bool, 64> marked_{};
    std::array<std::array<Ray, 4>, 64> cache_{};
    std::vector<Cell> found_;
};

// Whether `to` is one hop from `from`: two cells away in a line.
bool one_hop(Cell from, Cell to) {
    return (from.x == to.x && (to.y - from.y == 2 || from.y - to.y == 2)) ||
           (from.y == to.y && (to.x - from.x == 2 || from.x - to.x == 2));
}

Cell between(Cell a, Cell b) { return {(a.x + b.x) / 2, (a.y + b.y) / 2}; }

// Every path of distinct landings from `landings`, each one hop over a frog of the start board.
void jump_paths(const Position& p, Cell frog, const std::vector<Cell>& landings, std::vector<Cell>& path,
                std::vector<Move>& out) {
    const Cell end = path.empty() ? frog : path.back();
    for (const Cell l : landings) {
        if (!one_hop(end, l) || p.at(between(end, l)) == Colour::none) continue;
        if (std::find(path.begin(), path.end(), l) != path.end()) continue;
        path.push_back(l);
        // Each prefix is a move of its own, so a jump may stop after any hop: landings (22, 13),
        // (24, 13) and (26, 13) in a line from (20, 13) give three moves. The direction is a
        // filler that comparison ignores for jumps.
        out.push_back(Move{frog, Direction::left, path});
        jump_paths(p, frog, landings, path, out);
        path.pop_back();
    }
}

void island_enter(Position& p, Colour c) { count_island_entry(c, p.island_orange, p.island_green, p.contest); }
void island_leave(Position& p, Colour c) { count_island_exit(c, p.island_orange, p.island_green, p.contest); }
// The winner is decided once and stays.
void decide(Position& p) {
    if (p.winner) return;
    if (const std::optional<Colour> loser = island_loser(p.island_orange, p.island_green, p.contest))
        p.winner = opponent(*loser);
}
void step_frog(Position& p, Cell from, Cell to) {
    const Colour me = p.at(from);
    p.set(from, Colour::none);
    p.set(to, me);
    if (on_island(from) && !on_island(to)) island_leave(p, me);
    if (!on_island(from) && on_island(to)) island_enter(p, me);
}

}  // namespace

void count_island_entry(Colour c, int& orange, int& green, bool& contest) {
    (c == Colour::orange ? orange : green) += 1;
    if (orange + green > 1) contest = true;
}

void count_island_exit(Colour c, int& orange, int& green, bool contest) {
    // Before the contest an exit changes nothing, so a count can exceed the frogs standing there:
    // one orange frog entering, leaving and entering again makes orange 2 and starts the contest.
    if (contest) (c == Colour::orange ? orange : green) -= 1;
}

std::optional<Colour> island_loser(int orange, int green, bool contest) {
    // A colour with no entries loses as soon as the contest starts, for instance when a second
    // orange frog enters before any green one.
    if (!contest) return std::nullopt;
    if (orange < 1) return Colour::orange;
    if (green < 1) return Colour::green;
    return std::nullopt;
}

std::vector<Cell> found_landings(const Position& p, Cell frog) {
    if (p.at(frog) == Colour::none) return {};
    return LandingSearch(p).run(frog);
}

std::vector<Move> legal_moves(const Position& p) {
    std::vector<Move> out = legal_slides(p);
    if (p.move < 3) return out;
    const Colour me = p.to_move();
    for_each_cell([&](Cell c) {
        if (p.at(c) != me) return;
        std::vector<Cell> landings = found_landings(p, c);
        // Each landing once, in the order first found.
        std::vector<Cell> unique;
        // A repeated landing would make jump_paths list the same path again.
        for (const Cell l : landings)
            if (std::find(unique.begin(), unique.end(), l) == unique.end()) unique.push_back(l);
        std::vector<Cell> path;
        jump_paths(p, c, unique, path, out);
    });
    return out;
}

Position apply(const Position& before, const Move& m) {
    Position p = before;
    const Colour me = p.at(m.frog);
    if (!m.is_jump()) {
        if (p.move == 1) p.first_direction = m.slide;
        step_frog(p, m.frog, m.destination());
        decide(p);
        // The exemption covers slides alone; a jump below is counted for either colour.
        if (me != p.uncounted_slides) (me == Colour::orange ? p.moves_orange : p.moves_green) += 1;
    } else {
        Cell at = m.frog;
        for (const Cell to : m.hops) {
            const Cell over = between(at, to);
            const Colour jumped = p.at(over);
            // Landing comes before the capture because it may start the contest. With counts
            // orange 0 and green 1, orange hopping from (21, 15) over green on (22, 15) to (23,
            // 15) makes them 1 and 1; only then can the capture bring green to 0.
            step_frog(p, at, to);
            if (jumped != Colour::none && jumped != me) {
                p.set(over, Colour::none);
                (jumped == Colour::orange ? p.captured_orange : p.captured_green) += 1;
                if (on_island(over)) island_leave(p, jumped);
            }
            // Tested once per hop, after both changes. With counts 1 and 1, orange hopping from
            // (23, 15) over green on (22, 15) to (21, 15) brings both to 0, and orange loses.
            decide(p);
            at = to;
        }
        (me == Colour::orange ? p.moves_orange : p.moves_green) += 1;
    }
    p.move += 1;
    return p;
}

Position time_up(const Position& before) {
    Position p = before;
    (p.to_move() == Colour::orange ? p.moves_orange : p.moves_green) += 1;
    p.move += 1;
    return p;
}

std::uint64_t hash(const Position& p) {
    // FNV-1a over a fixed layout of every field, so the value is the same on every platform and run.
    std::uint64_t h = 14695981039346656037ull;
    auto mix = [&h](std::int64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xff;
            h *= 1099511628211ull;
        }
    };
    // A field added to Position has to be mixed in here too, or positions that differ only in it
    // would share a hash.
    for (Colour c : p.cells) mix(static_cast<int>(c));
    mix(p.move);
    // -1 stands for no direction, since 0 already means left.
    mix(p.first_direction ? static_cast<int>(*p.first_direction) : -1);
    mix(p.moves_orange), mix(p.moves_green), mix(p.captured_orange), mix(p.captured_green);
    mix(static_cast<int>(p.uncounted_slides));
    mix(p.island_orange), mix(p.island_green), mix(p.contest);
    mix(p.winner ? static_cast<int>(*p.winner) : -1);
    return h;
}

}  // namespace rules
