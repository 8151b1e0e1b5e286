// The limits' memory of either store, used by many threads at once: what one
// caller takes or counts, every other caller sees in the same step.
#include "server/backend/sqlite_limits.h"
#include "tests/platform/backend/backend_harness.h"
#ifdef PADLARK_HAVE_POSTGRESQL
#include "server/backend/postgresql_limits.h"
#endif

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

namespace backend::testing {
namespace {

// Gives a test a store of its own: a fresh SQLite file, or a fresh schema when the run is set to
// PostgreSQL. The tests pass the current time into the calls, so windows and expiries are reached
// by arithmetic on kNow and not by sleeping.
class LimitsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        PADLARK_SKIP_WITHOUT_STORE();
        dir_ = temp_dir("limits");
        std::string error;
        if (test_store().postgresql) {
#ifdef PADLARK_HAVE_POSTGRESQL
            PostgresqlStoreOptions o;
            o.connection = test_store().connection;
            // The process id and a random number keep test runs that share one database out of
            // each other's schemas.
            o.schema = "test_limits_" + std::to_string(::getpid()) + "_" + std::to_string(randombytes_random());
            limits_ = open_postgresql_limits(o, error);
#endif
        } else {
            limits_ = open_sqlite_limits(dir_ + "/limits.sqlite", error);
        }
        // In a build without PostgreSQL the branch above is empty, so a PostgreSQL run leaves
        // limits_ null and stops here.
        ASSERT_TRUE(limits_) << error;
    }
    void TearDown() override {
        // The store goes first, so that its file is no longer in use when the directory is
        // removed.
        limits_.reset();
        std::error_code ec;
        // TearDown also runs after a skipped SetUp; dir_ is then still empty and there is nothing
        // to remove.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Runs `work(thread index)` on `n` threads started together.
    static void together(int n, const std::function<void(int)>& work) {
        // A start barrier: a thread spins until all n have arrived, so that the calls really
        // overlap instead of running in the order the threads were created. The joins below let
        // the threads hold references to `ready` and `work`.
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < n; ++i)
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < n) std::this_thread::yield();
                work(i);
            });
        for (auto& t : threads) t.join();
    }

    static constexpr std::int64_t kNow = 1'000'000;
    std::string dir_;
    std::unique_ptr<LimitsStore> limits_;
};

TEST_F(LimitsStoreTest, AnIdIsTakenOnceHoweverManyTryAtOnce) {
    constexpr int kThreads = 16, kRounds = 30;
    // Sized once, because atomics cannot be moved by a growing vector; the counters start at zero.
    std::vector<std::atomic<int>> taken(kRounds);
    std::atomic<int> own_refused{0};
    together(kThreads, [&](int t) {
        for (int round = 0; round < kRounds; ++round) {
            if (limits_->take_once("shared-" + std::to_string(round), kNow + 60, kNow)) ++taken[static_cast<std::size_t>(round)];
            // The 16 * 30 ids of this kind are each tried once, amid the same contention, so a
            // refusal here would mean that ids get mixed up.
            if (!limits_->take_once("own-" + std::to_string(t) + "-" + std::to_string(round), kNow + 60, kNow)) ++own_refused;
        }
    });
    for (int round = 0; round < kRounds; ++round)
        EXPECT_EQ(taken[static_cast<std::size_t>(round)], 1) << "round " << round;
    EXPECT_EQ(own_refused, 0) << "ids no one took before are taken";
}

// The expiry itself is already outside the take: taken until kNow + 10, the id is refused at + 9
// and free at + 10. The refused try at + 9 asked for + 20 and must not prolong the first take, or
// the third call would fail.
TEST_F(LimitsStoreTest, AnIdIsTakenAgainOnlyOnceItsTakeExpired) {
    EXPECT_TRUE(limits_->take_once("n", kNow + 10, kNow));
    EXPECT_FALSE(limits_->take_once("n", kNow + 20, kNow + 9));
    EXPECT_TRUE(limits_->take_once("n", kNow + 30, kNow + 10));
    EXPECT_FALSE(limits_->take_once("n", kNow + 40, kNow + 29));
}

// Running attempts use up the limit like failures do: no attempt is ended before the threads are
// joined, so 5 of the 40 get in while nothing has failed yet.
TEST_F(LimitsStoreTest, ParallelAttemptsStopAtTheLimitAndFailuresKeepCounting) {
    constexpr int kLimit = 5;
    std::mutex m;
    std::vector<std::int64_t> ids;
    together(40, [&](int) {
        const auto a = limits_->begin_attempts({{"pair", kLimit}, {"address", 0}}, kNow, kNow + 60);
        if (!a.admitted) return;
        // Both ids of an attempt are pushed under one lock, so they stay neighbours and the loop
        // below can end them two by two.
        std::lock_guard lock(m);
        ids.push_back(a.ids.at(0));
        ids.push_back(a.ids.at(1));
    });
    ASSERT_EQ(ids.size(), 2u * kLimit) << "attempts admitted";
    // Ended as failed, with the failures kept until kNow + 300 and no key's failures forgotten.
    for (std::size_t i = 0; i < ids.size(); i += 2) limits_->end_attempts({ids[i], ids[i + 1]}, true, kNow, kNow + 300, {});

    auto refused = limits_->begin_attempts({{"pair", kLimit}, {"address", 0}}, kNow + 1, kNow + 60);
    EXPECT_FALSE(refused.admitted);
    ASSERT_EQ(refused.counts.size(), 1u) << "counted up to the refusing key";
    EXPECT_EQ(refused.counts[0].failures, kLimit);
    // Nothing is running any more, so the refusal comes from the five failures alone.
    EXPECT_EQ(refused.counts[0].running, 0);

    // A key without a limit is counted, never refused; a success forgets the pair's failures only.
    const auto counted = limits_->begin_attempts({{"address", 0}}, kNow + 1, kNow + 60);
    ASSERT_TRUE(counted.admitted);
    EXPECT_EQ(counted.counts[0].failures, kLimit);
    limits_->end_attempts(counted.ids, false, kNow + 1, kNow + 300, {"pair"});
    // Still well inside the failures' window, so only the forgetting can have let the pair in; the
    // address, at counts[1], keeps its five.
    const auto again = limits_->begin_attempts({{"pair", kLimit}, {"address", 0}}, kNow + 2, kNow + 60);
    EXPECT_TRUE(again.admitted);
    EXPECT_EQ(again.counts[1].failures, kLimit);

    // Failures lapse at the end of their window.
    const auto later = limits_->begin_attempts({{"address", 0}}, kNow + 300, kNow + 360);
    EXPECT_EQ(later.counts.at(0).failures, 0);
}

// The running mark holds until kNow + 10, exclusive. The attempt refused at + 9 must leave no mark
// of its own: one lasting until + 19 would block the call at + 10.
TEST_F(LimitsStoreTest, AnAttemptNeverEndedStopsCountingAsRunning) {
    ASSERT_TRUE(limits_->begin_attempts({{"k", 1}}, kNow, kNow + 10).admitted);
    EXPECT_FALSE(limits_->begin_attempts({{"k", 1}}, kNow + 9, kNow + 19).admitted);
    EXPECT_TRUE(limits_->begin_attempts({{"k", 1}}, kNow + 10, kNow + 20).admitted) << "its process died";
}

// The address tells whether a refusal left a trace. It stands at 2 when the name refuses the third
// event; had that event been counted, the address would be at 3 and "other" would be refused.
// "Other" brings it to 3, and the next event fails on the address although "other" has used 1 of
// 2.
TEST_F(LimitsStoreTest, EventsAreCountedUnderEveryKeyOrNone) {
    EXPECT_TRUE(limits_->count_event({{"name", 2}, {"address", 3}}, kNow, kNow + 3600));
    EXPECT_TRUE(limits_->count_event({{"name", 2}, {"address", 3}}, kNow, kNow + 3600));
    EXPECT_FALSE(limits_->count_event({{"name", 2}, {"address", 3}}, kNow, kNow + 3600)) << "the name's allowance is used";
    EXPECT_TRUE(limits_->count_event({{"other", 2}, {"address", 3}}, kNow, kNow + 3600)) << "the refusal counted nothing";
    EXPECT_FALSE(limits_->count_event({{"other", 2}, {"address", 3}}, kNow, kNow + 3600));
    EXPECT_TRUE(limits_->count_event({{"name", 2}}, kNow + 3600, kNow + 7200)) << "after the window";

    std::atomic<int> counted{0};
    // Check and count must be one step: if threads could read the same count before adding to it,
    // more than 4 of the 20 would pass.
    together(20, [&](int) { counted += limits_->count_event({{"burst", 4}}, kNow, kNow + 3600) ? 1 : 0; });
    EXPECT_EQ(counted, 4);
}

// A nonce is decided in memory and written to the file behind: a restart knows it.
TEST(SqliteLimitsTest, IdsTakenOnceAreKnownAgainAfterARestart) {
    const std::string dir = temp_dir("limits-restart");
    const std::string path = dir + "/limits.sqlite";
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::string error;
    auto limits = open_sqlite_limits(path, error);
    ASSERT_TRUE(limits) << error;
    EXPECT_TRUE(limits->take_once("kept", now + 600, now));
    EXPECT_TRUE(limits->take_once("lapsing", now + 1, now));
    // Destroying the store must bring the takes still waiting to be written into the file, since
    // the next store knows only what it reads there.
    limits.reset();
    limits = open_sqlite_limits(path, error);
    ASSERT_TRUE(limits) << error;
    EXPECT_FALSE(limits->take_once("kept", now + 600, now));
    // The time is passed in as now + 1, the moment the first take ends, so the test need not wait
    // for it.
    EXPECT_TRUE(limits->take_once("lapsing", now + 602, now + 1)) << "its take had expired";
    limits.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

TEST(SqliteLimitsTest, ADamagedLimitsFileIsMadeAfresh) {
    const std::string dir = temp_dir("limits-damaged");
    const std::string path = dir + "/limits.sqlite";
    // 8192 bytes without a SQLite header are no database. The temporary stream closes at the end
    // of the statement, so the bytes are in the file before the store opens it.
    std::ofstream(path) << std::string(8192, 'x');
    std::string error;
    auto limits = open_sqlite_limits(path, error);
    ASSERT_TRUE(limits) << error;
    EXPECT_TRUE(limits->take_once("n", 100, 1));
    // The second take shows that the new file's store remembers, and does not merely open.
    EXPECT_FALSE(limits->take_once("n", 100, 1));
    limits.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace backend::testing
