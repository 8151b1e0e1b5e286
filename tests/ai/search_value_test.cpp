// The search over the rules value gives the search over the scene's probes
// exactly: the same ratings, island flags, kept paths, landing lists, choice and
// random draws, on random boards of every density.
#include <algorithm>
#include <random>

#include "platform/engine/random.h"

#include "tests/ai/computer_fixture.h"

namespace {

// Everything one search leaves behind, copied out by value because the second search runs on the
// same controller and overwrites its lists.
struct SearchResult {
    std::vector<int> scores;
    std::vector<bool> flags;
    std::vector<std::vector<engine::Vec3>> paths;
    std::vector<std::vector<engine::Vec3>> landings;
    int index = -1;
    engine::GameObject* chosen = nullptr;
    // Drawn right after the search, so a search that used a different number of random draws shows
    // up here even when its choice agrees.
    std::uint64_t next_draw = 0;
    bool want_jump = false;
};

// Exact float comparison, order included; the size check comes first so that indexing b stays in
// range.
bool same_vec(const std::vector<engine::Vec3>& a, const std::vector<engine::Vec3>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
    return true;
}

}  // namespace

TEST_F(ComputerGame, TheSearchOverTheValueIsTheSearchOverTheProbes) {
    std::mt19937_64 rng(12345);
    int boards = 0, jumps = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const int coin = 1 + static_cast<int>(rng() % 2);
        begin(coin);
        // The range is 20 to 94; at 20 about one cell in five passes the test below, at 94 nearly
        // all do.
        const int density = 20 + static_cast<int>(rng() % 75);  // percent of cells taken
        std::vector<Placed> placed;
        int orange = 0, green = 0;
        for (int y = 20; y >= 13; --y)
            for (int x = 20; x <= 27; ++x) {
                if (static_cast<int>(rng() % 100) >= density) continue;
                const bool o = rng() % 2;
                // A colour that already has 24 frogs leaves the cell empty instead of handing it
                // to the other colour.
                if (o ? orange >= 24 : green >= 24) continue;
                (o ? orange : green) += 1;
                placed.push_back({o ? "orange" : "green", x, y});
            }
        arrange(placed);
        if (fc().AI_frogs_List.empty()) continue;
        // Shuffled once, before both searches, so they see the same list order; that order can
        // decide between equal ratings.
        std::shuffle(fc().AI_frogs_List.begin(), fc().AI_frogs_List.end(), rng);
        // Moves 3 to 42, so boards fall on both sides of the move-20 rule.
        FrogController_AI::move = 3 + static_cast<int>(rng() % 40);
        fc().is_AI_Turn = true;
        const std::uint64_t draw_seed = rng();
        // Clears the landing lists and the jump flag and reseeds the generator with the same
        // draw_seed, so the second run starts with nothing left in them by the first.
        auto run = [&](bool value) {
            auto& c = fc();
            c.clear_landing_lists();
            c.AI_want_jump = false;
            eng->random().seed(draw_seed);
            c.set_pads_layer(engine::ignore_raycast_layer);
            FrogController_AI::IsAIDecidingYet = true;
            SearchResult r;
            r.chosen = value ? c.SelectAiFrog() : c.SelectAiFrogByRays();
            r.scores = c.scoreList;
            r.flags = c.boolList;
            // The keys are dropped, so paths are compared by their position in the dictionary's
            // entries.
            for (const auto& [k, w] : c.frogPathDictionary.entries()) r.paths.push_back(w.myList);
            r.landings = {c.left_availble_jump_space, c.right_availble_jump_space, c.up_availble_jump_space,
                          c.down_availble_jump_space};
            r.index = c.indexOfFrogWithMaxScore;
            r.next_draw = eng->random().next_u64();
            r.want_jump = c.AI_want_jump;
            return r;
        };
        const SearchResult rays = run(false), value = run(true);
        ++boards;
        jumps += rays.want_jump;
        EXPECT_EQ(value.scores, rays.scores);
        EXPECT_EQ(value.flags, rays.flags);
        // Stops the test on a mismatch, since the loop below indexes both lists by the size of
        // one.
        ASSERT_EQ(value.paths.size(), rays.paths.size());
        for (std::size_t i = 0; i < rays.paths.size(); ++i) EXPECT_TRUE(same_vec(value.paths[i], rays.paths[i])) << i;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(same_vec(value.landings[i], rays.landings[i])) << i;
        EXPECT_EQ(value.index, rays.index);
        EXPECT_EQ(value.chosen, rays.chosen);
        EXPECT_EQ(value.next_draw, rays.next_draw);
        EXPECT_EQ(value.want_jump, rays.want_jump);
        if (HasFailure()) break;
    }
    // Boards without a computer frog are skipped uncounted, so these floors keep the test from
    // passing on too few boards or hardly any jumps.
    EXPECT_GT(boards, 250);
    EXPECT_GT(jumps, 150);
}
