#pragma once
// The rules as a value: who stands on each of the 64 cells, whose move it is,
// what the opening left behind, and which moves the game allows from there.
// No scene, no engine: the scene components, the computer and the tests all
// ask this value "what is the position, is this move legal".
//
// Cells are the board's world coordinates: x 20..27 left to right, y 20..13
// top to bottom; the island is x 22..25, y 15..18.
//
// The rules it states:
//   - a slide moves one frog one cell left, right, up or down onto an empty pad;
//   - from move 3 on a move may instead be a jump: over a neighbouring frog of
//     either colour onto the empty pad right behind it (jumped opponents are
//     captured, the mover's own colour is jumped unharmed), and on from there,
//     hop after hop, to landings the board's neighbour search shows for the
//     frog (see found_landings);
//   - moves 1 and 2 are slides, and move 2 slides the opposite way of move 1;
//   - odd moves are orange's, even moves green's;
//   - the island: its counts grow as frogs enter; once they add up to more than
//     one the contest is on, frogs leaving (or captured on it) are taken off
//     the counts, and a colour whose count falls below one loses (orange is
//     tested first);
//   - against the computer, the side to move that has no legal move loses
//     (has_legal_move; the victory component decides it).
//
//   rules::Position p = rules::Position::opening();
//   for (const rules::Move& m : rules::legal_moves(p)) { ... }
//   p = rules::apply(p, rules::legal_moves(p).front());
//   std::uint64_t h = rules::hash(p);
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace rules {

enum class Colour : std::uint8_t { none = 0, orange = 1, green = 2 };
constexpr Colour opponent(Colour c) {
    return c == Colour::orange ? Colour::green : c == Colour::green ? Colour::orange : Colour::none;
}

// The order left, right, up, down is the order in which the game tries directions.
enum class Direction : std::uint8_t { left = 0, right = 1, up = 2, down = 3 };
inline constexpr Direction all_directions[4] = {Direction::left, Direction::right, Direction::up, Direction::down};
constexpr int dx(Direction d) { return d == Direction::left ? -1 : d == Direction::right ? 1 : 0; }
constexpr int dy(Direction d) { return d == Direction::up ? 1 : d == Direction::down ? -1 : 0; }
constexpr Direction reverse(Direction d) {
    switch (d) {
        case Direction::left: return Direction::right;
        case Direction::right: return Direction::left;
        case Direction::up: return Direction::down;
        case Direction::down: break;
    }
    return Direction::up;
}

struct Cell {
    int x = 0, y = 0;
    friend constexpr bool operator==(Cell, Cell) = default;
};
inline constexpr int min_x = 20, max_x = 27, bottom_y = 13, top_y = 20;
constexpr bool on_board(Cell c) { return c.x >= min_x && c.x <= max_x && c.y >= bottom_y && c.y <= top_y; }
constexpr bool on_island(Cell c) { return c.x >= 22 && c.x <= 25 && c.y >= 15 && c.y <= 18; }
constexpr Cell step(Cell c, Direction d, int n = 1) { return {c.x + dx(d) * n, c.y + dy(d) * n}; }

struct Position {
    // Row-major from the bottom-left cell (20, 13); see index().
    std::array<Colour, 64> cells{};
    // The move counter: 1 for the game's first move.
    int move = 1;
    // The direction of the game's first move, once it has been made.
    std::optional<Direction> first_direction;
    // Turns counted for each colour (the victory panel's move count).
    int moves_orange = 0, moves_green = 0;
    // Frogs of each colour captured so far.
    int captured_orange = 0, captured_green = 0;
    // The colour whose slides are not counted in its move count (the computer's,
    // in a game against it); none counts every move.
    Colour uncounted_slides = Colour::none;
    // The island's counts as the victory component keeps them, the contest and its outcome.
    int island_orange = 0, island_green = 0;
    bool contest = false;
    std::optional<Colour> winner;

    static constexpr int index(Cell c) { return (c.y - bottom_y) * 8 + (c.x - min_x); }
    Colour at(Cell c) const { return on_board(c) ? cells[static_cast<std::size_t>(index(c))] : Colour::none; }
    // Cells off the board are ignored: apply never writes outside the board, even for a move it does not allow.
    void set(Cell c, Colour who) {
        if (on_board(c)) cells[static_cast<std::size_t>(index(c))] = who;
    }
    bool empty(Cell c) const { return on_board(c) && at(c) == Colour::none; }
    Colour to_move() const { return move % 2 != 0 ? Colour::orange : Colour::green; }
    // Frogs of `c` standing on the island.
    int island_count(Colour c) const;

    // The starting board: 24 frogs of each colour in a checkerboard around the empty island.
    static Position opening();

    friend bool operator==(const Position&, const Position&) = default;
};

// A move: a slide of one frog in one direction, or a jump along a path of
// landing cells (each two cells from the one before, over a frog).
struct Move {
    Cell frog;
    Direction slide = Direction::left;  // used when `hops` is empty
    std::vector<Cell> hops;

    bool is_jump() const { return !hops.empty(); }
    Cell destination() const { return is_jump() ? hops.back() : step(frog, slide); }
    // A jump is its frog and path; a slide its frog and direction.
    friend bool operator==(const Move& a, const Move& b) {
        return a.frog == b.frog && a.hops == b.hops && (a.is_jump() || a.slide == b.slide);
    }
};

// Every move the colour to move may make: slides first, then jumps; frogs from
// the bottom-left cell on, directions left, right, up, down. A jump is any path
// of distinct landings from found_landings, each one hop from the one before
// over a cell that holds a frog when the move starts.
std::vector<Move> legal_moves(const Position& p);
// The position after `m`, hop by hop (check a move from elsewhere against
// legal_moves first; apply assumes it is legal but stays within the board): a hop over an opponent captures it, a hop
// over the mover's own colour or over a cell emptied earlier in the same move
// captures nothing; the move counter and the mover's count grow by one.
Position apply(const Position& p, const Move& m);
// The turn passes without a move (the turn clock ran out): the counter and the
// count of the colour whose turn ended grow by one.
Position time_up(const Position& p);
// A stable 64-bit hash of everything in the position.
std::uint64_t hash(const Position& p);

// The landings the board's neighbour search shows for the frog on `frog`: from
// each neighbouring frog with an empty pad behind it, depth first, never back the
// way it came; a frog jumped in the search blocks the rest of it, except the
// first frog of each direction, which is marked only once its chains are done.
// Each direction's step probes its neighbours first and tests them afterwards,
// per frog, as the scene's probes do. In the order found, possibly repeated.
std::vector<Cell> found_landings(const Position& p, Cell frog);

// The island's counts as its trigger area keeps them, the one statement of the
// island contest that the position (apply) and the victory components share.
// A frog entering adds to its colour's count, and once the counts add up to
// more than one the contest is on; only then does a frog leaving the island
// (or captured on it) take one off. While the contest is on, the first of
// orange, green whose count is below one has lost.
void count_island_entry(Colour c, int& orange, int& green, bool& contest);
void count_island_exit(Colour c, int& orange, int& green, bool contest);
std::optional<Colour> island_loser(int orange, int green, bool contest);

// Every slide the colour to move may make, frogs from the bottom-left cell on,
// directions in the order left, right, up, down.
std::vector<Move> legal_slides(const Position& p);
// Every single jump the colour to move may make (none before move 3), in the same order.
std::vector<Move> legal_single_jumps(const Position& p);
// Whether the colour to move has any move at all (a slide or a jump).
bool has_legal_move(const Position& p);

}  // namespace rules
