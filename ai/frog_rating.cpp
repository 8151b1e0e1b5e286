/*
 * Searches the jumps of one frog on a board value that stays unchanged: the mover and the jumped
 * frogs keep their cells, so only the marks record what a chain has used. rate_frog guards the
 * input and hands over to a Rater, whose run() tries the directions while score() and
 * chains_from() add to shared members. Those are cleared for a direction that starts with a jump,
 * the marks are not, so a Rater serves one frog once.
 */
#include "ai/frog_rating.h"

#include <array>

namespace ai {

namespace {

using rules::Cell;
using rules::Colour;
using rules::Direction;

class Rater {
public:
    Rater(const rules::Position& p, Cell frog, const std::vector<Cell>& human_on_island)
        : p_(p), frog_(frog), mover_(p.at(frog)), island_(human_on_island) {}

    FrogRating run() {
        FrogRating out;
        struct Record {
            int score = 0;
            bool island = false;
            std::vector<Cell> path;
        };
        Record rec[4];
        for (Direction d : rules::all_directions) {
            const Cell n = rules::step(frog_, d);
            if (jumpable(n) && !blocked(rules::step(n, d))) {
                score_ = 0;
                island_landing_ = false;
                path_.clear();
                score(n, rules::step(n, d));
                chains_from(rules::step(n, d), d, out);
                mark(n);
                out.has_jump = true;
            }
            // A direction without a jump clears nothing, so its record repeats the one before:
            // left 20 and no jump right gives 20 twice, and the strict comparison below keeps
            // left.
            rec[static_cast<int>(d)] = {score_, island_landing_, path_};
        }
        int h = 0;
        for (int i = 1; i < 4; ++i)
            if (rec[i].score > rec[h].score) h = i;
        out.score = rec[h].score;
        out.landing_on_island = rec[h].island;
        out.path = std::move(rec[h].path);
        return out;
    }

private:
    static std::size_t at(Cell c) { return static_cast<std::size_t>(rules::Position::index(c)); }
    bool occupied(Cell c) const { return rules::on_board(c) && p_.at(c) != Colour::none; }
    bool blocked(Cell c) const { return !rules::on_board(c) || occupied(c); }
    // The occupied test comes first, so an off-board cell never indexes the marks.
    bool jumpable(Cell c) const { return occupied(c) && !marked_[at(c)]; }
    void mark(Cell c) { marked_[at(c)] = true; }

    void score(Cell jumped, Cell landing) {
        // Landings lie an even number of cells from the mover and jumped frogs an
        // odd number, so the mover itself is never jumped (nor marked).
        const bool opponent = p_.at(jumped) != mover_;
        bool added = false;
        if (opponent)
            for (const Cell e : island_)
                if (e == jumped) {
                    // No break: a frog listed twice adds 100 and its landing goes into the path
                    // twice.
                    score_ += 50;
                    path_.push_back(landing);
                    added = true;
                }
        if (!added) {
            if (opponent) score_ += 10;
            path_.push_back(landing);
        }
        island_landing_ = rules::on_island(landing);
    }

    // The chain step from `pos`, after a jump in direction `d`: never back the way it came.
    void chains_from(Cell pos, Direction d, FrogRating& out) {
        // Rows are picked by the enum's value, so their order must match Direction's. The order
        // within a row decides which branch marks a frog first.
        static constexpr std::array<std::array<Direction, 3>, 4> next = {{
            {Direction::left, Direction::up, Direction::down},     // after a jump left
            {Direction::right, Direction::up, Direction::down},    // right
            {Direction::left, Direction::right, Direction::up},    // up
            {Direction::left, Direction::right, Direction::down},  // down
        }};
        for (Direction e : next[static_cast<std::size_t>(d)]) {
            const Cell n = rules::step(pos, e);
            if (!jumpable(n)) continue;
            const Cell landing = rules::step(n, e);
            if (blocked(landing)) continue;
            score(n, landing);
            out.chain_landings.emplace_back(e, landing);
            // Marking before the recursion ends it: each deeper step uses up one more frog, so no
            // chain can circle forever.
            mark(n);
            chains_from(landing, e, out);
        }
    }

    const rules::Position& p_;
    const Cell frog_;
    const Colour mover_;
    const std::vector<Cell>& island_;
    std::array<bool, 64> marked_{};
    int score_ = 0;
    bool island_landing_ = false;
    std::vector<Cell> path_;
};

}  // namespace

FrogRating rate_frog(const rules::Position& board, Cell frog, const std::vector<Cell>& human_on_island) {
    if (!rules::on_board(frog) || board.at(frog) == Colour::none) return {};
    return Rater(board, frog, human_on_island).run();
}

}  // namespace ai
