/*
 * Checks that Random replays the same draws from the same seed and keeps results within bounds.
 * Equal seeds are compared over a mix of draw kinds, and a few recorded values pin the sequence
 * itself. A zero seed must yield a nonzero one that can be replayed.
 */
#include "platform/engine/random.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <vector>

namespace {

using engine::Random;

// A mixed sequence of draws, as a game would make them.
std::vector<double> draw_mix(Random& r, int n) {
    // Four draws a round, in separate statements so their order is fixed. A double holds each int
    // and float exactly, so comparing two runs loses nothing.
    std::vector<double> out;
    for (int i = 0; i < n; ++i) {
        out.push_back(r.range_int(1, 3));
        out.push_back(r.range_float(-2.5f, 7.0f));
        out.push_back(r.value01());
        out.push_back(r.range_int(INT_MIN, INT_MAX));
    }
    return out;
}

TEST(Random, ASeedReplaysTheSameDrawsAndPinnedValuesNeverChange) {
    Random a(42);
    Random b(7);
    // Reseeding must leave nothing of seed 7 behind.
    b.seed(42);
    EXPECT_EQ(draw_mix(a, 500), draw_mix(b, 500));

    Random other(43);
    Random again(42);
    EXPECT_NE(draw_mix(other, 50), draw_mix(again, 50));

    // Recorded runs replay only while these stay put: they pin the generator
    // and our mapping, which must not depend on the standard library.
    Random pinned(20260101);
    std::vector<int> ints;
    for (int i = 0; i < 8; ++i) ints.push_back(pinned.range_int(0, 100));
    EXPECT_EQ(ints, (std::vector<int>{74, 49, 94, 20, 11, 30, 69, 12}));
    // Depends on the eight int draws before it; adding or removing one changes this value.
    EXPECT_EQ(pinned.range_float(0.0f, 10.0f), 8.1363163f);
}

TEST(Random, DrawsStayWithinTheirBounds) {
    Random r(99);
    struct IntCase {
        int min, max, want_low, want_high;  // expected inclusive range of results
    };
    // The upper bound is excluded, so {0, 1} gives only 0, while equal or reversed bounds give
    // min: {7, 3} yields 7. The full int range checks a span too large for an int.
    const IntCase int_cases[] = {
        {0, 1, 0, 0}, {5, 5, 5, 5}, {7, 3, 7, 7}, {-3, 3, -3, 2}, {INT_MIN, INT_MAX, INT_MIN, INT_MAX - 1},
        {INT_MAX - 1, INT_MAX, INT_MAX - 1, INT_MAX - 1},
    };
    for (const IntCase& c : int_cases) {
        SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
        for (int i = 0; i < 2000; ++i) {
            const int v = r.range_int(c.min, c.max);
            ASSERT_GE(v, c.want_low);
            ASSERT_LE(v, c.want_high);
        }
    }

    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) seen.insert(r.range_int(-3, 3));
    EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 1, 2})) << "every value of a small range is reachable";

    for (int i = 0; i < 5000; ++i) {
        const float f = r.range_float(0.1f, 0.3f);
        ASSERT_GE(f, 0.1f);
        ASSERT_LE(f, 0.3f);
        // Reversed float bounds still give values between the two, unlike reversed int bounds,
        // which give min.
        const float reversed = r.range_float(4.0f, -4.0f);
        ASSERT_GE(reversed, -4.0f);
        ASSERT_LE(reversed, 4.0f);
        const float u = r.value01();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
    EXPECT_EQ(r.range_float(2.0f, 2.0f), 2.0f);
}

TEST(Random, SeedZeroDrawsARecordableSeed) {
    Random r(0);
    EXPECT_NE(r.current_seed(), 0u);
    // The reported seed is nonzero, so this constructor does not pick a fresh one.
    Random replay(r.current_seed());
    EXPECT_EQ(draw_mix(r, 20), draw_mix(replay, 20));
}

}  // namespace
