// The computer's move search: the rating table, its tie-breaks and the move-20
// rule, the draw when nothing scores, and the jump path built from a rating.
#include "platform/engine/random.h"
#include "tests/ai/computer_fixture.h"

namespace {

using V = engine::Vec3;

struct RatingCase {
    const char* name;
    int coin;                      // 1: the computer holds green; 2: orange
    std::vector<Placed> board;     // the rated frog is the computer's first placed frog
    int rating;
    std::vector<V> path;
    friend void PrintTo(const RatingCase& c, std::ostream* os) { *os << c.name; }
};

class Rating : public ComputerGame, public ::testing::WithParamInterface<RatingCase> {};

}  // namespace

TEST_P(Rating, OfTheFirstFrog) {
    const auto& c = GetParam();
    begin(c.coin);
    arrange(c.board);
    FrogController_AI::move = 21;
    search();
    auto& ai = fc();
    ASSERT_FALSE(ai.scoreList.empty());
    EXPECT_EQ(ai.scoreList[0], c.rating);
    const ListWrapper* kept = ai.frogPathDictionary.find(ai.Ai_AvailbleFrogForKilling_GO[0]->position());
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(kept->myList.size(), c.path.size());
    for (std::size_t i = 0; i < c.path.size(); ++i) {
        EXPECT_EQ(kept->myList[i].x, c.path[i].x) << i;
        EXPECT_EQ(kept->myList[i].y, c.path[i].y) << i;
    }
    // Marks are taken back and rating mode is off after the search.
    EXPECT_TRUE(scene().find_all_with_tag("neworange").empty());
    EXPECT_TRUE(scene().find_all_with_tag("newgreen").empty());
    EXPECT_FALSE(FrogController_AI::IsAIDecidingYet);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Rating,
    ::testing::Values(
        RatingCase{"NoJump", 1, {{"green", 23, 17}, {"orange", 27, 20}}, 0, {}},
        RatingCase{"HumanFrogOnTheIsland", 1, {{"green", 22, 17}, {"orange", 23, 17}}, 50, {{24, 17, 0}}},
        RatingCase{"HumanFrogOffTheIsland", 1, {{"green", 20, 14}, {"orange", 21, 14}}, 10, {{22, 14, 0}}},
        // Leftwards, so the jump's own (zero) total is the first of the four.
        RatingCase{"OwnFrogKeepsItsLanding", 1, {{"green", 27, 14}, {"green", 26, 14}, {"orange", 20, 20}}, 0,
                   {{25, 14, 0}}},
        // Rightwards the empty left direction ties at zero first and keeps no path.
        RatingCase{"OwnFrogRightTiesWithNothing", 1, {{"green", 20, 14}, {"green", 21, 14}, {"orange", 27, 20}}, 0,
                   {}},
        // Left and right both over a human frog off the island: left comes first.
        RatingCase{"TieByDirection", 1, {{"green", 22, 14}, {"orange", 21, 14}, {"orange", 23, 14}}, 10,
                   {{20, 14, 0}}},
        // Left over (26, 13), then up over (25, 14): 10 + 10 for green, nothing for orange's own frogs.
        RatingCase{"ChainLeftThenUpGreen", 1, {{"green", 27, 13}, {"orange", 26, 13}, {"orange", 25, 14}}, 20,
                   {{25, 13, 0}, {25, 15, 0}}},
        RatingCase{"ChainLeftThenUpOrange", 2, {{"orange", 27, 13}, {"orange", 26, 13}, {"orange", 25, 14}, {"green", 20, 20}},
                   0, {{25, 13, 0}, {25, 15, 0}}},
        // The edge is an obstacle: no jump over (20, 14) off the board.
        RatingCase{"EdgeBlocks", 1, {{"green", 21, 14}, {"orange", 20, 14}}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

namespace {

struct ChoiceCase {
    const char* name;
    int move;
    std::vector<Placed> board;
    int chosen;  // index in the computer's list
    friend void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }
};

class Choice : public ComputerGame, public ::testing::WithParamInterface<ChoiceCase> {};

// Two computer frogs with a jump over a human frog each: A at (20, 13) landing
// off the island at (22, 13), B at (22, 13)... kept apart so neither blocks the other.
const std::vector<Placed> off_then_on = {{"green", 20, 13}, {"orange", 21, 13},   // A: 10, lands off the island
                                         {"green", 27, 14}, {"orange", 26, 14}};  // B: 10, lands off too
const std::vector<Placed> off_then_island = {{"green", 20, 13}, {"orange", 21, 13},  // A: 10, off the island
                                             {"green", 23, 13}, {"orange", 23, 14}};  // B: 10, lands on (23, 15)

}  // namespace

TEST_P(Choice, PicksTheBestFrogFirstInListOrder) {
    const auto& c = GetParam();
    begin(1);
    arrange(c.board);
    FrogController_AI::move = c.move;
    engine::GameObject* chosen = search();
    auto& ai = fc();
    ASSERT_EQ(ai.indexOfFrogWithMaxScore, c.chosen);
    EXPECT_EQ(chosen, ai.AI_frogs_List[static_cast<std::size_t>(c.chosen)]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Choice,
    ::testing::Values(ChoiceCase{"TieByListOrder", 21, off_then_on, 0},
                      ChoiceCase{"TieByListOrderReversed", 21, {off_then_on[2], off_then_on[3], off_then_on[0], off_then_on[1]}, 0},
                      // Up to move 20 only a landing on the island counts ...
                      ChoiceCase{"Move20IslandLandingWins", 20, off_then_island, 1},
                      // ... from move 21 the earlier frog wins the tie.
                      ChoiceCase{"Move21FirstWins", 21, off_then_island, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComputerGame, NothingScoresTheDrawIsLookedUpAsARating) {
    begin(1);
    // Three computer frogs without a jump, none on the island.
    const std::vector<Placed> board = {{"green", 20, 20}, {"green", 27, 13}, {"green", 20, 13}, {"orange", 27, 20}};
    // Find a seed whose first draw from 0..2 is 0 and one whose draw is not.
    std::uint64_t zero_seed = 0, other_seed = 0;
    for (std::uint64_t s = 1; s < 200 && (!zero_seed || !other_seed); ++s) {
        engine::Random r(s);
        (r.range_int(0, 3) == 0 ? zero_seed : other_seed) = s;
    }
    ASSERT_TRUE(zero_seed && other_seed);

    arrange(board);
    FrogController_AI::move = 21;
    eng->random().seed(zero_seed);
    engine::GameObject* chosen = search();
    EXPECT_EQ(fc().indexOfFrogWithMaxScore, 0);
    EXPECT_EQ(chosen, fc().AI_frogs_List[0]);

    eng->random().seed(other_seed);
    chosen = search();
    EXPECT_EQ(fc().indexOfFrogWithMaxScore, -1);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(chosen->tag(), "green");  // one of the computer's frogs, drawn
}

// --- the jump path ------------------------------------------------------------------

namespace {

struct PathCase {
    const char* name;
    std::vector<Placed> board;  // the first placed frog is the mover
    std::vector<V> offered;
    std::vector<V> picked;
    friend void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
};

class JumpPath : public ComputerGame, public ::testing::WithParamInterface<PathCase> {};

}  // namespace

TEST_P(JumpPath, BuildsOnlyPlayableSteps) {
    const auto& c = GetParam();
    begin(1);
    arrange(c.board);
    auto& ai = fc();
    engine::GameObject* mover = ai.AI_frogs_List.at(0);
    ai.temp_gO_pos = mover->position();
    ai.AllFrogs.clear();
    for (auto tag : {"orange", "green"})
        for (auto* f : scene().find_all_with_tag(tag)) ai.AllFrogs.push_back(f);
    for (const V& l : c.offered) ai.CalulationSpaces(l);
    ASSERT_EQ(ai.Selected_lilypad.size(), c.picked.size());
    for (std::size_t i = 0; i < c.picked.size(); ++i) {
        EXPECT_EQ(ai.Selected_lilypad[i]->position().x, c.picked[i].x) << i;
        EXPECT_EQ(ai.Selected_lilypad[i]->position().y, c.picked[i].y) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JumpPath,
    ::testing::Values(
        // Alone on the island, the computer's frog does not jump off it ...
        PathCase{"IslandFrogAloneStays", {{"green", 22, 16}, {"orange", 21, 16}}, {{20, 16, 0}}, {}},
        // ... with a second computer frog on the island it may.
        PathCase{"TwoOnTheIslandMayLeave", {{"green", 22, 16}, {"green", 24, 17}, {"orange", 21, 16}},
                 {{20, 16, 0}}, {{20, 16, 0}}},
        // Too far, not in line, and no frog between are skipped; the scan goes on.
        PathCase{"BadLandingsSkipped",
                 {{"green", 20, 14}, {"orange", 21, 14}, {"orange", 22, 15}},
                 {{23, 14, 0}, {22, 16, 0}, {20, 16, 0}, {22, 14, 0}, {22, 16, 0}},
                 {{22, 14, 0}, {22, 16, 0}}},
        PathCase{"NoFrogBetween", {{"green", 20, 14}, {"orange", 27, 20}}, {{22, 14, 0}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });
