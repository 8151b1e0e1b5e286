// Escape in a gameplay scene: it closes the topmost panel through its own
// button, or asks the quit question of the player to move; panels that wait
// for something keep it from acting.
#include "tests/scenes/game_fixture.h"

namespace {

struct EscapeKey : SameDeviceGame {
    void escape() {
        eng->input().key_down("Escape");
        steps(1);
        eng->input().key_up("Escape");
        steps(1);
    }
};

TEST_F(EscapeKey, ClosesTheTopmostPanelFirst) {
    begin();
    click("OnInstructionButtonClick");
    ASSERT_TRUE(shown("InstructionPanel"));
    object("WarningPanel")->set_active(true);  // a warning over the instructions
    escape();
    EXPECT_FALSE(shown("WarningPanel"));
    EXPECT_TRUE(shown("InstructionPanel"));
    escape();
    EXPECT_FALSE(shown("InstructionPanel"));
}

TEST_F(EscapeKey, WithNoPanelOpenItAsksThePlayerToMoveWhetherToLeave) {
    begin(2);  // player 2 holds orange and moves first
    steps(1);
    escape();
    EXPECT_TRUE(shown("QuitGamePlyr2Panel"));
    EXPECT_FALSE(shown("QuitGamePlyr1Panel"));
    escape();  // and again: the question is withdrawn, the game goes on
    EXPECT_FALSE(shown("QuitGamePlyr2Panel"));
    EXPECT_EQ(eng->scene_name(), SceneNames::SameDevice);
}

TEST_F(EscapeKey, DoesNothingWhileTheTossWaits) {
    steps(1);
    ASSERT_TRUE(shown("TossPanel"));
    escape();
    EXPECT_TRUE(shown("TossPanel"));
    EXPECT_FALSE(shown("QuitGamePlyr1Panel"));
    EXPECT_FALSE(shown("QuitGamePlyr2Panel"));
}

}  // namespace
