// The computer's turn: the opening from the ring around the island, the answer
// that reverses the human's first move, slides by region and the island rule,
// jumps before slides, retries while its attempts find nothing, and the captured frogs.
#include "platform/engine/random.h"
#include "tests/ai/computer_fixture.h"

namespace {

bool ring_cell(float x, float y) {
    return ((x == 21 || x == 26) && y >= 15 && y <= 18) || ((y == 19 || y == 14) && x >= 22 && x <= 25);
}

// Seeds whose scene-start toss comes out as `coin`.
std::vector<std::uint64_t> seeds_tossing(int coin, int count) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t s = 1; static_cast<int>(out.size()) < count; ++s) {
        engine::Random r(s);
        if (r.range_int(1, 3) == coin) out.push_back(s);
    }
    return out;
}

}  // namespace

TEST_F(ComputerGame, ComputerWinningTheTossOpensFromTheRing) {
    for (std::uint64_t seed : seeds_tossing(2, 4)) {
        SCOPED_TRACE(seed);
        start(seed);
        steps(1);
        ASSERT_EQ(VictoryDecisionMaker_AI::coin_toss_val, 2);
        EXPECT_EQ(VictoryDecisionMaker_AI::player2, "orange");
        std::vector<engine::Vec3> before;
        for (auto* f : scene().find_all_with_tag("orange")) before.push_back(f->position());
        // Nothing before the 1.5 s wait has passed.
        seconds(1.4);
        EXPECT_EQ(FrogController_AI::move, 1);
        seconds(2.0);
        ASSERT_EQ(FrogController_AI::move, 2);
        // Exactly one orange frog moved, from the ring onto the island.
        int moved = 0;
        const auto now = scene().find_all_with_tag("orange");
        for (std::size_t i = 0; i < now.size(); ++i) {
            const engine::Vec3 a = before[i], b = now[i]->position();
            if (a.x == b.x && a.y == b.y) continue;
            ++moved;
            EXPECT_TRUE(ring_cell(a.x, a.y)) << a.x << "," << a.y;
            EXPECT_TRUE(board::is_island_cell(static_cast<int>(b.x), static_cast<int>(b.y)));
            const std::string dir = b.x < a.x ? "left" : b.x > a.x ? "right" : b.y > a.y ? "up" : "down";
            EXPECT_EQ(FrogController_AI::secondDircVal, dir);
        }
        EXPECT_EQ(moved, 1);
        // The computer's slides are not counted for its colour.
        EXPECT_EQ(FrogController_AI::movsOrng, 0);
    }
}

namespace {

struct AnswerCase {
    const char* name;
    int ox, oy, tx, ty;  // the human's (orange) first slide
    // the side the computer answers from and the direction it must slide
    int side_x, side_y;  // 0 where the side is a row / a column
    int dx, dy;
    friend void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
};

class Answer : public ComputerGame, public ::testing::WithParamInterface<AnswerCase> {};

}  // namespace

TEST_P(Answer, TheComputersSecondMoveReversesTheFirst) {
    const auto& c = GetParam();
    begin(1);
    tap(c.ox, c.oy, 1);
    tap(c.tx, c.ty);
    seconds(1.0);
    ASSERT_EQ(FrogController_AI::move, 2);
    EXPECT_EQ(FrogController_AI::movsOrng, 1);  // a human slide counts when it starts
    std::vector<engine::Vec3> before;
    for (auto* f : scene().find_all_with_tag("green")) before.push_back(f->position());
    seconds(3.5);
    ASSERT_EQ(FrogController_AI::move, 3);
    const auto now = scene().find_all_with_tag("green");
    int moved = 0;
    for (std::size_t i = 0; i < now.size(); ++i) {
        const engine::Vec3 a = before[i], b = now[i]->position();
        if (a.x == b.x && a.y == b.y) continue;
        ++moved;
        if (c.side_x) {
            EXPECT_EQ(a.x, c.side_x);
        }
        if (c.side_y) {
            EXPECT_EQ(a.y, c.side_y);
        }
        EXPECT_EQ(b.x - a.x, c.dx);
        EXPECT_EQ(b.y - a.y, c.dy);
    }
    EXPECT_EQ(moved, 1);
}

INSTANTIATE_TEST_SUITE_P(Directions, Answer,
                         ::testing::Values(AnswerCase{"Left", 26, 17, 25, 17, 21, 0, 1, 0},
                                           AnswerCase{"Right", 21, 18, 22, 18, 26, 0, -1, 0},
                                           AnswerCase{"Up", 23, 14, 23, 15, 0, 19, 0, -1},
                                           AnswerCase{"Down", 22, 19, 22, 18, 0, 14, 0, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

struct SlideCase {
    const char* name;
    int x, y;    // a lone computer frog with every neighbour cell empty
    int ex, ey;  // where it slides
    friend void PrintTo(const SlideCase& c, std::ostream* os) { *os << c.name; }
};

class SlideRegion : public ComputerGame, public ::testing::WithParamInterface<SlideCase> {};

}  // namespace

TEST_P(SlideRegion, SlidesTowardsTheIslandAndNeverOffIt) {
    const auto& c = GetParam();
    begin(1);
    const int hx = c.x <= 23 ? 27 : 20;  // the human frog, far away
    arrange({{"green", c.x, c.y}, {"orange", hx, 13}});
    computer_turn_at(6);
    seconds(3.5);
    EXPECT_EQ(FrogController_AI::move, 7);
    engine::GameObject* f = fc().AI_frogs_List.at(0);
    EXPECT_EQ(f->position().x, c.ex);
    EXPECT_EQ(f->position().y, c.ey);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SlideRegion,
    ::testing::Values(SlideCase{"LeftColumnsOnlyRight", 20, 16, 21, 16}, SlideCase{"LeftColumnsTop", 21, 20, 22, 20},
                      SlideCase{"RightColumnsOnlyLeft", 27, 17, 26, 17},
                      SlideCase{"TopRowsOnlyDown", 23, 20, 23, 19}, SlideCase{"BottomRowsOnlyUp", 24, 13, 24, 14},
                      // On the island: the first open direction that stays on it.
                      SlideCase{"IslandLeftEdgeGoesRight", 22, 16, 23, 16},
                      SlideCase{"IslandBottomRowLeftAllowed", 24, 15, 23, 15},
                      SlideCase{"IslandMiddleLeft", 23, 17, 22, 17}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct JumpCase {
    const char* name;
    int move;
    std::vector<Placed> board;  // the computer's frog first, then the human frog it can jump
    int ex, ey;                 // where the computer's frog ends
    bool captured;
    friend void PrintTo(const JumpCase& c, std::ostream* os) { *os << c.name; }
};

class JumpOrSlide : public ComputerGame, public ::testing::WithParamInterface<JumpCase> {};

}  // namespace

TEST_P(JumpOrSlide, JumpsWhenTheSearchGivesAPlayablePath) {
    const auto& c = GetParam();
    begin(1);
    arrange(c.board);
    engine::GameObject* human = frog_at(static_cast<float>(c.board[1].x), static_cast<float>(c.board[1].y));
    const std::size_t listed = fc().AI_frogs_List.size();
    computer_turn_at(c.move);
    seconds(6);
    EXPECT_EQ(FrogController_AI::move, c.move + 1);
    engine::GameObject* f = fc().AI_frogs_List.at(0);
    EXPECT_EQ(f->position().x, c.ex);
    EXPECT_EQ(f->position().y, c.ey);
    EXPECT_EQ(human->position().x == 40, c.captured);
    // A human frog it captured never enters its list; its own frogs stay.
    EXPECT_EQ(fc().AI_frogs_List.size(), listed);
    EXPECT_EQ(FrogController_AI::movsGrn, c.captured ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, JumpOrSlide,
    ::testing::Values(
        // A jump onto the island wins from the first moves on, over an open slide down.
        JumpCase{"JumpOntoTheIsland", 6, {{"green", 23, 13}, {"orange", 23, 14}}, 23, 15, true},
        // A jump that lands off the island rates as nothing up to move 20: the frog slides.
        JumpCase{"EarlyOffIslandJumpSlides", 6, {{"green", 23, 20}, {"orange", 24, 20}}, 23, 19, false},
        JumpCase{"LateOffIslandJumpPlays", 22, {{"green", 23, 20}, {"orange", 24, 20}}, 25, 20, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComputerGame, AnIslandFrogWhoseOnlyDecidedSlideLeavesTheIslandTriesAgain) {
    begin(1);
    // On the island's left edge: the jump down lands off the island (refused to a
    // lone island frog), the open cell to the left is off the island too, right
    // and up are blocked two deep.
    arrange({{"green", 22, 16},
             {"orange", 22, 15},
             {"orange", 23, 16}, {"orange", 24, 16},
             {"orange", 22, 17}, {"orange", 22, 18}});
    computer_turn_at(22);
    seconds(6);
    EXPECT_EQ(FrogController_AI::move, 22);
    EXPECT_GE(fc().retries_started, 2);  // the turn keeps trying instead of waiting forever
    EXPECT_EQ(frog_at(22, 16)->tag(), "green");
    // A cell opens on the island: the next attempt slides there.
    frog_at(24, 16)->set_position(board::parking_point);
    frog_at(23, 16)->set_position(board::parking_point);
    seconds(4);
    EXPECT_EQ(FrogController_AI::move, 23);
    EXPECT_EQ(frog_at(23, 16)->tag(), "green");
}

TEST_F(ComputerGame, AComputerFrogCapturedByTheHumanLeavesTheComputersList) {
    begin(1);
    arrange({{"orange", 20, 14}, {"green", 21, 14}, {"green", 27, 20}});
    engine::GameObject* victim = frog_at(21, 14);
    ASSERT_EQ(fc().AI_frogs_List.size(), 2u);
    FrogController_AI::move = 5;
    tap(20, 14, 1);
    tap(22, 14);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    click("On_Go_ButtonClickP1");
    seconds(0.4);
    // Still sliding off: still the computer's.
    EXPECT_EQ(fc().AI_frogs_List.size(), 2u);
    seconds(1.4);
    EXPECT_EQ(victim->position().x, 40);
    ASSERT_EQ(fc().AI_frogs_List.size(), 1u);
    EXPECT_EQ(fc().AI_frogs_List[0]->position().x, 27);
    seconds(1.2);  // the last hop's wait and the celebration
    EXPECT_EQ(FrogController_AI::move, 6);
    EXPECT_EQ(FrogController_AI::movsOrng, 1);
    EXPECT_EQ(frog_at(22, 14)->tag(), "orange");
}

TEST_F(ComputerGame, HopsEvery1_5SecondsForTheHumanAnd1_7ForTheComputer) {
    begin(1);
    // The human's two hops over its own frogs: no capture, no celebration.
    arrange({{"orange", 20, 13}, {"orange", 21, 13}, {"orange", 23, 13}, {"green", 27, 20}, {"green", 27, 18}});
    FrogController_AI::move = 5;
    tap(20, 13, 1);
    tap(22, 13);
    tap(24, 13);
    ASSERT_EQ(fc().Selected_lilypad.size(), 2u);
    click("On_Go_ButtonClickP1");
    seconds(2.9);
    EXPECT_EQ(FrogController_AI::move, 5);
    seconds(0.2);
    EXPECT_EQ(FrogController_AI::move, 6);

    // The computer's two hops over human frogs, then the celebration (2 x 30 steps).
    arrange({{"green", 20, 13}, {"orange", 21, 13}, {"orange", 23, 13}, {"orange", 27, 20}});
    computer_turn_at(22);
    for (int i = 0; i < 400 && !fc().isFrogJumping; ++i) steps(1);
    ASSERT_TRUE(fc().isFrogJumping);
    const double celebration = 60 * eng->time().fixed_delta_time();
    seconds(3.4 + celebration - 0.1);
    EXPECT_EQ(FrogController_AI::move, 22);
    seconds(0.2);
    EXPECT_EQ(FrogController_AI::move, 23);
    EXPECT_EQ(frog_at(24, 13)->tag(), "green");
}

TEST_F(ComputerGame, HoldingTheSecondaryButtonMakesTheFrogUnderItTheComputersOnlyFrog) {
    begin(1);
    engine::GameObject* frog = frog_at(26, 17);
    ASSERT_NE(frog, nullptr);
    eng->input().press_secondary(screen_of(23.5f, 16.5f));  // an empty island pad: the list stays
    steps(1);
    EXPECT_EQ(fc().AI_frogs_List.size(), 24u);
    eng->input().press_secondary(screen_of(26, 17));
    steps(1);
    eng->input().release_secondary();
    ASSERT_EQ(fc().AI_frogs_List.size(), 1u);
    EXPECT_EQ(fc().AI_frogs_List[0], frog);
}
