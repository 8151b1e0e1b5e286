// Whole games against the computer with many seeds, against a scripted human
// that plays its first legal move (200 games) or a legal move drawn from its
// own seeded source (1,000 games, in blocks, in the main build only). Every game
// must reach its end or the move cap, and the computer must never go more than
// 30 seconds of game time without moving while it has a legal move.
#include <cmath>
#include <map>

#include "tests/ai/computer_fixture.h"
#include "tests/ai/scripted_human.h"

namespace {

const char* name_of(scripted::Outcome o) {
    switch (o) {
        case scripted::Outcome::human_won: return "human_won";
        case scripted::Outcome::computer_won: return "computer_won";
        case scripted::Outcome::move_cap: return "move_cap";
        case scripted::Outcome::stalled: return "stalled";
        case scripted::Outcome::unended: return "unended";
        case scripted::Outcome::human_blocked: return "human_blocked";
    }
    return "?";
}

class Soak : public ComputerGame {
protected:
    // Plays the seeds [first, last] and checks every game.
    void play(std::uint64_t first, std::uint64_t last, scripted::Human human) {
        // Large physics steps: the game's timings are in seconds, so a game plays
        // the same way in far fewer steps.
        step_ticks = 50'000;
        std::map<std::string, int> outcomes;
        int total_moves = 0, no_move_ends = 0;
        double longest_turn = 0;
        for (std::uint64_t seed = first; seed <= last; ++seed) {
            start(seed);
            eng->time().set_fixed_delta_time(0.05);
            scripted::GameOptions options;
            options.human = human;
            options.human_seed = seed;
            const scripted::GameRun run = scripted::play_game(*eng, step_ticks, options);
            outcomes[name_of(run.outcome)] += 1;
            total_moves += run.moves;
            no_move_ends += run.no_move_end;
            longest_turn = std::max(longest_turn, run.longest_computer_turn);
            const bool ended = run.outcome == scripted::Outcome::human_won ||
                               run.outcome == scripted::Outcome::computer_won ||
                               run.outcome == scripted::Outcome::move_cap;
            EXPECT_TRUE(ended) << "seed " << seed << ": " << name_of(run.outcome) << " at move "
                               << FrogController_AI::move;
            // Nothing ever stands on another frog's cell.
            const scripted::Board b = scripted::read_board(scene());
            int on_board = 0;
            for (auto& col : b.at)
                for (char c : col) on_board += c != 0;
            int frogs_on_cells = 0;  // frogs standing on a cell (not parked, not sliding off)
            for (auto* f : frogs()) {
                const auto p = f->position();
                if (p.x == std::floor(p.x) && p.y == std::floor(p.y) &&
                    board::is_board_cell(static_cast<int>(p.x), static_cast<int>(p.y)))
                    ++frogs_on_cells;
            }
            EXPECT_EQ(on_board, frogs_on_cells) << "seed " << seed;
        }
        std::string summary;
        for (const auto& [k, v] : outcomes) summary += k + "=" + std::to_string(v) + " ";
        RecordProperty("outcomes", summary);
        RecordProperty("moves", total_moves);
        std::printf("soak %llu..%llu: %s no_move_ends=%d moves=%d longest_computer_turn=%.2fs\n",
                    static_cast<unsigned long long>(first), static_cast<unsigned long long>(last), summary.c_str(),
                    no_move_ends, total_moves, longest_turn);
        EXPECT_GT(outcomes["human_won"] + outcomes["computer_won"], 0);
    }
};

}  // namespace

#ifndef PADLARK_LONG_SOAK
TEST_F(Soak, TwoHundredSeededGamesAgainstTheFirstLegalMove) { play(1, 200, scripted::Human::first_legal); }
#else
class RandomHumanSoak : public Soak, public ::testing::WithParamInterface<int> {};

// Ten blocks of 100 seeds, so the blocks run side by side.
TEST_P(RandomHumanSoak, SeededGamesAgainstARandomLegalMove) {
    const std::uint64_t first = 1 + 100 * static_cast<std::uint64_t>(GetParam());
    play(first, first + 99, scripted::Human::random_legal);
}

INSTANTIATE_TEST_SUITE_P(Blocks, RandomHumanSoak, ::testing::Range(0, 10));
#endif
