// The human acting while it is not their turn in a game against the computer:
// taps and Go presses before the computer has moved, while its frog jumps, and
// a second Go while the human's own sequence runs. None of them may move a
// frog, count a move or pass the turn; the computer's move and the human's next
// one then play as usual.
#include <functional>

#include "tests/ai/computer_fixture.h"

class HumanOutOfTurn;

namespace {

struct HumanOutOfTurnCase {
    const char* name;
    // Sets the board and the turn, then acts as the human out of turn.
    std::function<void(HumanOutOfTurn&)> play;
    int move_after;  // the counter once everything has settled
    friend void PrintTo(const HumanOutOfTurnCase& c, std::ostream* os) { *os << c.name; }
};

}  // namespace

class HumanOutOfTurn : public ComputerGame, public ::testing::WithParamInterface<HumanOutOfTurnCase> {
public:
    using ComputerGame::fc;
    using ComputerGame::frog_at;
    using ComputerGame::tap;
    using ComputerGame::arrange;
    using SceneDriver::seconds;
    using SceneDriver::steps;

    // The computer (green) jumps from (20, 13) over (21, 13) and (23, 13); the
    // human (orange) has a free frog at (27, 20).
    void computer_to_jump() {
        arrange({{"green", 20, 13}, {"orange", 21, 13}, {"orange", 23, 13}, {"orange", 27, 20}});
        computer_turn_at(22);
    }
    // Everything the human may press: the free frog and the pad beside it, both Go buttons.
    void press_everything() {
        tap(27, 20, 1);
        tap(26, 20);
        fc().On_Go_ButtonClickP1();
        fc().On_Go_ButtonClickP2();
    }
};

TEST_P(HumanOutOfTurn, ChangesNeitherBoardNorCounterNorTurn) {
    const auto& c = GetParam();
    begin(1);  // the human holds orange
    engine::GameObject* free_frog = nullptr;
    c.play(*this);
    free_frog = frog_at(27, 20);
    seconds(8);  // the computer's move, its hops and celebration are over
    EXPECT_EQ(FrogController_AI::move, c.move_after);
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    ASSERT_NE(free_frog, nullptr) << "the human's free frog moved out of turn";
    EXPECT_EQ(free_frog->tag(), "orange");
    // The human, to move now, slides the free frog left.
    ASSERT_EQ(FrogController_AI::move % 2, 1);
    tap(27, 20, 1);
    tap(26, 20);
    seconds(1.2);
    EXPECT_EQ(frog_at(26, 20), free_frog);
    EXPECT_EQ(FrogController_AI::move, c.move_after + 1);
}

INSTANTIATE_TEST_SUITE_P(
    VersusComputer, HumanOutOfTurn,
    ::testing::Values(
        // The computer's turn has begun, its 1.5-second wait is not over.
        HumanOutOfTurnCase{"PressesBeforeTheComputerMoves",
                           [](HumanOutOfTurn& t) {
                               t.computer_to_jump();
                               t.steps(1);
                               t.press_everything();
                               EXPECT_EQ(t.fc().selectedObject == t.frog_at(27, 20), false);
                           },
                           23},
        // The computer's frog is in the air between its two hops.
        HumanOutOfTurnCase{"PressesWhileTheComputersFrogJumps",
                           [](HumanOutOfTurn& t) {
                               t.computer_to_jump();
                               for (int i = 0; i < 400 && !t.fc().isFrogJumping; ++i) t.steps(1);
                               ASSERT_TRUE(t.fc().isFrogJumping);
                               t.seconds(0.3);
                               t.press_everything();
                               t.seconds(1.6);
                               t.press_everything();
                               EXPECT_EQ(FrogController_AI::move, 22);
                           },
                           23},
        // The human's own jump from (20, 15) over green (21, 15) is launched;
        // its Go pressed again while the frog is in the air launches nothing more.
        HumanOutOfTurnCase{"SecondGoDuringTheHumansOwnJump",
                           [](HumanOutOfTurn& t) {
                               t.arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 20, 20}, {"orange", 27, 20}});
                               FrogController_AI::move = 5;
                               t.tap(20, 15, 1);
                               t.tap(22, 15);
                               ASSERT_EQ(t.fc().Selected_lilypad.size(), 1u);
                               t.fc().On_Go_ButtonClickP1();
                               t.seconds(0.2);
                               t.fc().On_Go_ButtonClickP1();
                               t.press_everything();
                               t.seconds(1.4);
                               t.fc().On_Go_ButtonClickP1();
                               EXPECT_EQ(FrogController_AI::move, 5);
                               // The computer (green at (20, 20)) then takes its turn: move 6 -> 7.
                           },
                           7}),
    [](const auto& info) { return std::string(info.param.name); });
