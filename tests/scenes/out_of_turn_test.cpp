// Actions of the player not to move: the opponent's Go while a jump sequence
// runs, and the next player's Go or pad tap after a turn ran out with a frog
// selected and a path picked. None of them may move a frog, count a move or
// pass the turn; the player to move then plays as usual.
#include <functional>

#include "tests/scenes/game_fixture.h"

class OutOfTurn;

namespace {

struct OutOfTurnCase {
    const char* name;
    // What orange does in move 3 before the opponent acts.
    std::function<void(OutOfTurn&)> orange;
    // What green's player then does out of turn, or with orange's leftovers.
    std::function<void(OutOfTurn&)> green;
    // Where orange's frog from (21, 16) stands once everything has settled.
    int mover_x, mover_y;
    int move_after;  // the counter once everything has settled
    friend void PrintTo(const OutOfTurnCase& c, std::ostream* os) { *os << c.name; }
};

}  // namespace

class OutOfTurn : public SameDeviceGame, public ::testing::WithParamInterface<OutOfTurnCase> {
public:
    using SameDeviceGame::fc;
    using SameDeviceGame::frog_at;
    using SameDeviceGame::tap;
    using SceneDriver::seconds;

    // A new game with player 1 holding orange, after the opening slides
    // (21, 18) -> (22, 18) and (26, 18) -> (25, 18).
    void open() {
        begin(1);
        tap(21, 18);
        tap(22, 18);
        seconds(1.2);
        tap(26, 18);
        tap(25, 18);
        seconds(1.2);
        ASSERT_EQ(FrogController::move, 3);
    }
    // Orange picks the jump (21, 16) over green (21, 17) to the empty (21, 18).
    void pick_jump() {
        tap(21, 16);
        tap(21, 18);
        ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    }
    // Orange's clock runs out (60 s and the grace); the pop-up holds the game for 2 s.
    void time_out() {
        fc().targetTime = -1.98f;
        for (int i = 0; i < 5 && FrogController::move == 3; ++i) steps(1);
        ASSERT_EQ(FrogController::move, 4);
        ASSERT_TRUE(shown("TurnSwitchPopup"));
        eng->run_for(2.1, step_ticks);
        ASSERT_FALSE(shown("TurnSwitchPopup"));
    }
    void go(const char* button) { click(button); }
};

TEST_P(OutOfTurn, ChangesNeitherBoardNorCounterNorTurn) {
    const auto& c = GetParam();
    open();
    engine::GameObject* mover = frog_at(21, 16);
    engine::GameObject* jumped = frog_at(21, 17);
    ASSERT_EQ(mover->tag(), "orange");
    ASSERT_EQ(jumped->tag(), "green");
    c.orange(*this);
    const int orange_moves = FrogController::movsOrng;
    const int green_moves = FrogController::movsGrn;
    c.green(*this);
    seconds(4);  // any sequence started has long finished
    EXPECT_EQ(FrogController::move, c.move_after);
    EXPECT_EQ(FrogController::movsOrng, orange_moves);
    EXPECT_EQ(FrogController::movsGrn, green_moves);
    EXPECT_EQ(mover->position(), (engine::Vec3{static_cast<float>(c.mover_x), static_cast<float>(c.mover_y), 0}));
    const bool jump_played = c.mover_y == 18;
    EXPECT_EQ(jumped->position() == board::parking_point, jump_played);
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    EXPECT_EQ(pad_at(21, 18)->tag(), "backCircle");
    EXPECT_EQ(select_anim(mover), 0);
    // Green, to move, plays its own turn as usual: (25, 18) down to (25, 17).
    EXPECT_TRUE(object("On_Go_ButtonClickP2")->get_component<engine::UiButton>()->interactable);
    tap(25, 18);
    tap(25, 17);
    seconds(1.2);
    EXPECT_EQ(frog_at(25, 17) ? frog_at(25, 17)->tag() : "", "green");
    EXPECT_EQ(FrogController::move, c.move_after + 1);
    EXPECT_EQ(FrogController::movsGrn, green_moves + 1);
}

INSTANTIATE_TEST_SUITE_P(
    SameDevice, OutOfTurn,
    ::testing::Values(
        // Orange launches its jump; a few steps later, while the frog is still
        // in the air, green's player presses his Go.
        OutOfTurnCase{"OpponentsGoDuringAJumpSequence",
                      [](OutOfTurn& t) {
                          t.pick_jump();
                          t.go("On_Go_ButtonClickP1");
                          t.seconds(0.1);
                          ASSERT_TRUE(t.fc().isFrogJumping);
                      },
                      [](OutOfTurn& t) {
                          t.go("On_Go_ButtonClickP2");
                          t.seconds(1.0);
                          t.fc().On_Go_ButtonClickP2();  // also once between the hop and the sequence's end
                      },
                      21, 18, 4},
        // Orange picks the jump and lets the clock run out; green presses Go.
        OutOfTurnCase{"GoAfterATimeUpWithThePathStillPicked",
                      [](OutOfTurn& t) {
                          t.pick_jump();
                          t.time_out();
                      },
                      [](OutOfTurn& t) {
                          t.go("On_Go_ButtonClickP2");
                          t.fc().On_Go_ButtonClickP1();
                      },
                      21, 16, 4},
        // Orange selects a frog and lets the clock run out; green taps the
        // empty island pad beside it.
        OutOfTurnCase{"PadTapAfterATimeUpWithAFrogSelected",
                      [](OutOfTurn& t) {
                          t.tap(21, 16);
                          ASSERT_EQ(t.fc().selectedObject, t.frog_at(21, 16));
                          t.time_out();
                      },
                      [](OutOfTurn& t) {
                          t.tap(22, 16);
                          t.seconds(1.2);
                      },
                      21, 16, 4},
        // The same with a path picked: a tap beside the frog and one on the
        // path's pad start nothing.
        OutOfTurnCase{"PadTapsAfterATimeUpWithThePathStillPicked",
                      [](OutOfTurn& t) {
                          t.pick_jump();
                          t.time_out();
                      },
                      [](OutOfTurn& t) {
                          t.tap(22, 16);
                          t.tap(21, 18);
                          t.seconds(1.2);
                      },
                      21, 16, 4},
        // Orange slides; while the frog slides green presses Go and taps.
        OutOfTurnCase{"OpponentsGoAndTapsDuringASlide",
                      [](OutOfTurn& t) {
                          t.tap(21, 16);
                          t.tap(22, 16);
                          ASSERT_TRUE(t.fc().isFrogJumping);
                      },
                      [](OutOfTurn& t) {
                          t.go("On_Go_ButtonClickP2");
                          t.tap(25, 18);
                          t.tap(25, 17);
                      },
                      22, 16, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SameDeviceGame, ATimeUpDropsTheExpiredSelectionAndPath) {
    begin(1);
    FrogController::move = 3;
    arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 27, 20}, {"orange", 26, 20}});
    tap(20, 15);
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    engine::GameObject* pad = fc().Selected_lilypad.front();
    fc().targetTime = -1.98f;
    for (int i = 0; i < 5 && FrogController::move == 3; ++i) steps(1);
    ASSERT_EQ(FrogController::move, 4);
    EXPECT_EQ(fc().selectedObject, nullptr);
    EXPECT_TRUE(fc().Selected_lilypad.empty());
    EXPECT_TRUE(fc().all_availble_spaces.empty());
    EXPECT_TRUE(fc().right_availble_jump_space.empty());
    EXPECT_EQ(pad->tag(), "backCircle");
    EXPECT_EQ(pad->get_component<engine::SpriteRenderer>()->sprite, "Graphics/lilypad_island");
    EXPECT_EQ(select_anim(frog_at(20, 15)), 0);
}
