// Routines and timed calls: when they resume, what stops them.
#include <gtest/gtest.h>

#include <vector>

#include "engine_fixture.h"
#include "platform/engine/game_object.h"

using namespace engine;
using engine_test::EngineFixture;

namespace {

// Each routine logs when it resumes, so the tests can compare the exact order. Text before the
// first co_await is logged during start_routine itself.
struct Recorder : Component {
    std::vector<std::string> log;
    Routine waits_scaled(double s) {
        log.push_back("begin");
        co_await WaitForSeconds{s};
        log.push_back("scaled@" + std::to_string(engine().time().physics_step_count()));
    }
    Routine waits_real(double s) {
        co_await WaitForRealSeconds{s};
        log.push_back("real");
    }
    // The tag is taken by value because the coroutine outlives the call: a reference to the
    // caller's temporary would dangle after the first wait.
    Routine forever(std::string tag) {
        for (;;) {
            co_await NextFrame{};
            log.push_back(tag);
        }
    }
    Routine per_step() {
        for (int i = 0; i < 3; ++i) {
            co_await NextPhysicsStep{};
            log.push_back("step" + std::to_string(engine().time().physics_step_count()));
        }
    }
};

struct RoutineTest : ::testing::Test, EngineFixture {
    // Points into the current scene, so it must not be used after another scene is loaded or the
    // object is freed.
    Recorder* rec = nullptr;
    void SetUp() override {
        load("Test", [this](Scene& s) { rec = &s.create_object("R").add_component<Recorder>(); });
    }
};

TEST_F(RoutineTest, RunsToItsFirstWaitAtOnceAndResumesWhenScaledTimeHasPassed) {
    rec->start_routine("w", rec->waits_scaled(0.1));
    EXPECT_EQ(rec->log, (std::vector<std::string>{"begin"}));
    // Four frames make 0.08 s, still short of the 0.1 s wait.
    frames(4);
    EXPECT_EQ(rec->log.size(), 1u);
    frames(1);  // 5 frames of 20 ms = 0.1 s
    EXPECT_EQ(rec->log, (std::vector<std::string>{"begin", "scaled@5"}));
}

TEST_F(RoutineTest, TimeScaleZeroHoldsScaledWaitsAndPhysicsButNotRealWaits) {
    engine.time().set_time_scale(0);
    rec->start_routine("s", rec->waits_scaled(0.02));
    rec->start_routine("r", rec->waits_real(0.1));
    // Ten frames cover 0.2 s of real time, enough for the 0.1 s real wait, while scaled time
    // stands still.
    frames(10);
    EXPECT_EQ(engine.time().physics_step_count(), 0u);
    EXPECT_EQ(rec->log, (std::vector<std::string>{"begin", "real"}));
    engine.time().set_time_scale(1);
    // One 20 ms frame at scale 1 supplies the whole 0.02 s, and the physics step it runs is the
    // first.
    frames(1);
    EXPECT_EQ(rec->log.back(), "scaled@1");
}

TEST_F(RoutineTest, NextPhysicsStepResumesOncePerStep) {
    rec->start_routine("p", rec->per_step());
    frames(5);
    // The routine ends after three steps, so the last two frames add nothing.
    EXPECT_EQ(rec->log, (std::vector<std::string>{"step1", "step2", "step3"}));
}

TEST_F(RoutineTest, StoppingANameStopsEveryInstanceUnderItOnly) {
    rec->start_routine("loop", rec->forever("a"));
    rec->start_routine("loop", rec->forever("a"));
    rec->start_routine("other", rec->forever("b"));
    frames(1);
    EXPECT_EQ(rec->log.size(), 3u);
    rec->stop_routine("loop");
    rec->log.clear();
    frames(2);
    // One entry per frame from the survivor; a remaining "loop" instance would add an "a".
    EXPECT_EQ(rec->log, (std::vector<std::string>{"b", "b"}));
    EXPECT_FALSE(rec->is_routine_running("loop"));
}

TEST_F(RoutineTest, DisablingOrDestroyingTheComponentStopsItsRoutinesAndTimers) {
    int ticks = 0;
    rec->start_routine("loop", rec->forever("a"));
    rec->invoke_repeating("tick", 0, 0.02, [&] { ++ticks; });
    frames(2);
    rec->set_enabled(false);
    // Counts at the moment of disabling; the three frames that follow must not move them.
    const auto logged = rec->log.size();
    const int ticked = ticks;
    frames(3);
    EXPECT_EQ(rec->log.size(), logged);
    EXPECT_EQ(ticks, ticked);

    rec->set_enabled(true);
    rec->start_routine("loop", rec->forever("a"));
    frames(1);
    // Exactly one more entry: had enabling revived the old routine, this frame would log two.
    EXPECT_EQ(rec->log.size(), logged + 1);
    engine.scene().destroy(rec->game_object());
    frames(3);
    // Asked of the scheduler, since the component may no longer exist.
    EXPECT_EQ(engine.scene().scheduler().routine_count(), 0u);
}

TEST_F(RoutineTest, LoadingAnotherSceneDiscardsRoutinesOfTheOldOne) {
    rec->start_routine("loop", rec->forever("a"));
    EXPECT_EQ(engine.scene().scheduler().routine_count(), 1u);
    load("Other", [](Scene& s) { s.create_object("X"); });
    // Checked before any frame runs, so the load itself must discard the routine.
    EXPECT_EQ(engine.scene().scheduler().routine_count(), 0u);
    frames(2);  // nothing of the old scene runs any more (ASan would catch a stale frame)
}

TEST_F(RoutineTest, RepeatingCallsKeepFirstDelayAndPeriodAndCanBeCancelled) {
    std::vector<std::uint64_t> at;
    rec->invoke_repeating("t", 0.04, 0.1, [&] { at.push_back(engine.time().frame_count()); });
    frames(16);
    // 0.04 s is two frames and 0.1 s is five, hence 2, 7 and 12; the next call would fall on frame
    // 17.
    EXPECT_EQ(at, (std::vector<std::uint64_t>{2, 7, 12}));
    rec->cancel_invoke("t");
    frames(10);
    EXPECT_EQ(at.size(), 3u);
}

TEST_F(RoutineTest, ACallThatCancelsItselfRunsOnce) {
    int n = 0;
    rec->invoke_repeating("t", 0, 0.02, [&] {
        ++n;
        // The entry is cancelled while its own callback is running, and must not be queued again
        // afterwards.
        rec->cancel_invoke("t");
    });
    frames(5);
    EXPECT_EQ(n, 1);
}

}  // namespace
