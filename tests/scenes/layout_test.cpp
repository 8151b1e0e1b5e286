#include "tests/scenes/game_fixture.h"

TEST_F(SameDeviceGame, NewGameLaysOutTheCheckerboardAroundAnEmptyIsland) {
    steps(1);
    EXPECT_EQ(scene().find_all_with_tag("orange").size(), 24u);
    EXPECT_EQ(scene().find_all_with_tag("green").size(), 24u);
    EXPECT_EQ(fc().lilypad_ref.size(), 64u);
    for (int x = 20; x <= 27; ++x)
        for (int y = 13; y <= 20; ++y) {
            auto* f = frog_at(x, y);
            if (board::is_island_cell(x, y)) {
                EXPECT_EQ(f, nullptr) << x << "," << y;
            } else {
                ASSERT_NE(f, nullptr) << x << "," << y;
                EXPECT_EQ(f->tag(), (x + y) % 2 ? "orange" : "green") << x << "," << y;
            }
        }
    EXPECT_EQ(frog_at(20, 20)->tag(), "green");
    EXPECT_EQ(frog_at(21, 20)->tag(), "orange");
    EXPECT_EQ(frog_at(27, 13)->tag(), "green");
}
