// The board's fixed tables: the island, the first pose codes, the idle tick,
// the motion and arrival poses, and the captured frog's slide-off.
#include <gtest/gtest.h>

#include "core/board.h"
#include "core/frog_controller_base.h"

// Compares the board's lookup functions with tables of cells, state names and draws, calling them
// directly without a scene. The tests share no state and can run in any order. Where a state has
// no code or slide-off, the functions answer with an empty optional, and the tables pin those
// cases too.
TEST(Board, TheIslandIsTheCentralFourByFourBlock) {
    int island = 0;
    for (int c = 1; c <= 8; ++c)
        for (int r = 1; r <= 8; ++r) {
            const bool in = FrogControllerBase::isLilypadInsideIsland(c, r);
            // Lilypad rows count down from the top while y counts up: column 1, row 1 is (20, 20)
            // and column 8, row 8 is (27, 13).
            EXPECT_EQ(in, board::is_island_cell(19 + c, 21 - r)) << c << "," << r;
            island += in;
        }
    EXPECT_EQ(island, 16);
    EXPECT_TRUE(board::is_island_cell(22, 15));
    EXPECT_TRUE(board::is_island_cell(25, 18));
    EXPECT_FALSE(board::is_island_cell(21, 18));
    EXPECT_FALSE(board::is_island_cell(22, 19));
}

TEST(Board, FirstPoseCodesFollowTheFourBlocks) {
    struct Case {
        int x, y, code;
    };
    // The cells lie close to the dividing lines, x 23 to 24 and y 18 to 19: upper left gives 5,
    // upper right 4, lower left 8 and lower right 1.
    for (Case c : {Case{21, 18, 8}, Case{26, 18, 1}, Case{22, 20, 5}, Case{25, 20, 4}, Case{20, 19, 5},
                   Case{23, 19, 5}, Case{24, 19, 4}, Case{27, 20, 4}, Case{20, 13, 8}, Case{23, 18, 8},
                   Case{24, 18, 1}, Case{27, 13, 1}})
        EXPECT_EQ(board::first_pose_code(c.x, c.y), c.code) << c.x << "," << c.y;
}

TEST(Board, IdleTickFreezesRestingFrogsAndWakesFrozenOnesOnlyOnADrawOfTwo) {
    struct Case {
        const char* state;
        int draw;
        std::optional<int> code;
    };
    // A draw of 2 works in opposite ways: idle_right gives 15 on a 0 but nothing on a 2, while
    // right_freeze gives 8 on a 2 and nothing on a 1.
    const Case cases[] = {
        {"idle_right", 0, 15},     {"idle_down_right", 4, 14}, {"idle_left", 1, 12},    {"idle_down_left", 3, 13},
        {"right_freeze", 2, 8},    {"down_rightfreeze", 2, 5}, {"left_freeze", 2, 1},   {"down_leftfreeze", 2, 4},
        {"right_freeze", 1, {}},   {"idle_right", 2, {}},      {"up_jump_right", 0, {}}, {"slide_left", 2, {}},
        {"captured", 3, {}},       {"celebrate_right", 0, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(board::idle_code(c.state, c.draw), c.code) << c.state << " " << c.draw;
}

TEST(Board, VerticalMovesPickTheirPoseByFacing) {
    // The flag is true for up and false for down. Motion codes start from a resting state and
    // arrival codes from a jump state, so the wrong kind of state gives no code.
    EXPECT_EQ(board::vertical_motion_code("idle_right", true), 7);
    EXPECT_EQ(board::vertical_motion_code("down_rightfreeze", false), 6);
    EXPECT_EQ(board::vertical_motion_code("left_freeze", true), 2);
    EXPECT_EQ(board::vertical_motion_code("idle_down_left", false), 3);
    EXPECT_FALSE(board::vertical_motion_code("up_jump_right", true));
    EXPECT_EQ(board::vertical_arrival_code("up_left_jump", true), 1);
    EXPECT_EQ(board::vertical_arrival_code("up_jump_right", true), 8);
    EXPECT_EQ(board::vertical_arrival_code("left_jump_down", false), 4);
    EXPECT_EQ(board::vertical_arrival_code("jump_down_right", false), 5);
    EXPECT_FALSE(board::vertical_arrival_code("idle_right", true));
}

TEST(Board, ACapturedFrogSlidesOffByItsFacing) {
    struct Case {
        const char* state;
        board::SlideOff off;
        engine::Vec3 rotation;
        float dx;
    };
    const Case cases[] = {{"idle_right", board::SlideOff::right, {0, 0, 0}, 1},
                          {"right_freeze", board::SlideOff::right, {0, 0, 0}, 1},
                          {"idle_down_right", board::SlideOff::down_right, {0, 0, 270}, -1},
                          {"down_rightfreeze", board::SlideOff::down_right, {0, 0, 270}, -1},
                          {"idle_left", board::SlideOff::left, {0, 180, 0}, -1},
                          {"left_freeze", board::SlideOff::left, {0, 180, 0}, -1},
                          {"idle_down_left", board::SlideOff::down_left, {0, 180, 270}, 1},
                          {"down_leftfreeze", board::SlideOff::down_left, {0, 180, 270}, 1}};
    for (const Case& c : cases) {
        ASSERT_EQ(board::slide_off_for_state(c.state), c.off) << c.state;
        EXPECT_EQ(board::slide_off_rotation(c.off), c.rotation) << c.state;
        // The sign of x does not follow the word in the state's name: down_right goes with -1 and
        // down_left with 1. The y part is -1 for all four.
        EXPECT_EQ(board::slide_off_direction(c.off).x, c.dx) << c.state;
        EXPECT_EQ(board::slide_off_direction(c.off).y, -1) << c.state;
    }
    EXPECT_FALSE(board::slide_off_for_state("captured"));
}
