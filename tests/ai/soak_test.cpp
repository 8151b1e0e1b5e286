// Whole games against the computer with 200 seeds: a scripted human always
// plays its first legal move; every game must end (a victory, the move cap,
// or a side left without a move its rules allow) and the computer must never
// sit on a turn while it has a move.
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
        case scripted::Outcome::human_stuck: return "human_stuck";
        case scripted::Outcome::computer_stuck: return "computer_stuck";
        case scripted::Outcome::stalled: return "stalled";
    }
    return "?";
}

}  // namespace

TEST_F(ComputerGame, SoakTwoHundredSeededGames) {
    // Large physics steps: the game's timings are in seconds, so a game plays
    // the same way in far fewer steps.
    step_ticks = 50'000;
    std::map<std::string, int> outcomes;
    int total_moves = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        start(seed);
        eng->time().set_fixed_delta_time(0.05);
        const scripted::GameRun run = scripted::play_game(*eng, step_ticks);
        outcomes[name_of(run.outcome)] += 1;
        total_moves += run.moves;
        EXPECT_NE(run.outcome, scripted::Outcome::stalled) << "seed " << seed << " at move " << FrogController_AI::move;
        // Nothing ever stands on another frog's cell.
        const scripted::Board b = scripted::read_board(scene());
        int on_board = 0;
        for (auto& col : b.at)
            for (char c : col) on_board += c != 0;
        int frogs_on_cells = 0;  // frogs standing on a cell (not parked, not sliding off)
        for (auto* f : frogs()) {
            const auto p = f->position();
            if (p.x == std::floor(p.x) && p.y == std::floor(p.y) && board::is_board_cell(static_cast<int>(p.x), static_cast<int>(p.y)))
                ++frogs_on_cells;
        }
        EXPECT_EQ(on_board, frogs_on_cells) << "seed " << seed;
    }
    std::string summary;
    for (const auto& [k, v] : outcomes) summary += k + "=" + std::to_string(v) + " ";
    RecordProperty("outcomes", summary);
    RecordProperty("moves", total_moves);
    std::printf("soak: %s moves=%d\n", summary.c_str(), total_moves);
    EXPECT_GT(outcomes["human_won"] + outcomes["computer_won"], 0);
}
