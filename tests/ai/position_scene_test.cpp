// The rules value against the versus-computer scene: 200 seeded games against
// a human drawing random legal moves (jump chains and captures included), and
// after every move the position read from the scene equals the position
// rules::apply predicts for the move played, which the rules allow.
#include "tests/ai/computer_fixture.h"
#include "tests/ai/scripted_human.h"
#include "tests/support/position_watch.h"

TEST_F(ComputerGame, EveryMoveOfTwoHundredGamesIsTheOneTheRulesPredict) {
    step_ticks = 50'000;
    int moves = 0, jumps = 0, captures = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE(seed);
        start(seed);
        eng->time().set_fixed_delta_time(0.05);
        steps(1);  // the toss: the computer's colour
        VictoryDecisionMaker_AI& v = vdm();
        const rules::Colour computer =
            VictoryDecisionMaker_AI::player2 == "orange" ? rules::Colour::orange : rules::Colour::green;
        PositionWatch watch(
            fc(), v,
            [&v]() -> std::optional<rules::Colour> {
                if (!v.is_game_finished || !v.lost_without_move.empty()) return std::nullopt;
                const std::string& c = v.hasPlayerWon ? VictoryDecisionMaker_AI::player1.get() : VictoryDecisionMaker_AI::player2.get();
                return c == "orange" ? rules::Colour::orange : rules::Colour::green;
            },
            computer);
        scripted::GameOptions o;
        o.human = scripted::Human::random_legal;
        o.human_seed = seed;
        o.each_step = [&] { watch.observe(); };
        scripted::play_game(*eng, step_ticks, o);
        moves += watch.moves_checked();
        jumps += watch.jumps_checked();
        captures += watch.captures_checked();
        if (HasFailure()) break;
    }
    std::printf("checked %d moves, %d jumps, %d captures\n", moves, jumps, captures);
    EXPECT_GT(jumps, 100);
    EXPECT_GT(captures, 100);
}
