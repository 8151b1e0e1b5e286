// Pointer edges are seen by the first physics step after them, exactly once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_fixture.h"
#include "platform/engine/camera.h"
#include "platform/engine/game_object.h"

using namespace engine;
using engine_test::EngineFixture;

namespace {

// Counts what the physics steps see. Each bool adds 0 or 1, so downs and ups count the steps that
// saw an edge, and held_steps those with the button down.
struct EdgeLog : Component {
    int downs = 0, ups = 0, held_steps = 0;
    void fixed_update() override {
        downs += engine().input().primary_went_down();
        ups += engine().input().primary_went_up();
        held_steps += engine().input().primary_held();
    }
};

struct InputTest : ::testing::Test, EngineFixture {
    EdgeLog* edges = nullptr;
    void SetUp() override {
        load("T", [this](Scene& s) { edges = &s.create_object("e").add_component<EdgeLog>(); });
        frames(1);
    }
};

TEST_F(InputTest, AnEdgeWaitsForTheNextStepWhenTimeStandsStill) {
    // At time scale 0 the five frames run without a physics step, so the press must stay pending
    // and not expire with the frame it arrived in.
    engine.time().set_time_scale(0);
    engine.input().press_primary({10, 10});
    frames(5);
    EXPECT_EQ(edges->downs, 0);
    engine.time().set_time_scale(1);
    frames(3);
    EXPECT_EQ(edges->downs, 1);
    // One step per 20 ms frame makes three held steps, the first of them being the one that also
    // saw the edge.
    EXPECT_EQ(edges->held_steps, 3);
}

// What each physics step sees of the primary button: D down, H held, U up.
struct StepLog : Component {
    std::vector<std::string> seen;
    void fixed_update() override {
        const Input& in = engine().input();
        std::string s;
        if (in.primary_went_down()) s += 'D';
        if (in.primary_held()) s += 'H';
        if (in.primary_went_up()) s += 'U';
        if (in.secondary_held()) s += 'S';
        // A step that sees nothing is logged as "-", so the list has one entry per step and its
        // length can be checked too.
        seen.push_back(s.empty() ? "-" : s);
    }
};

struct QuickPressTest : ::testing::Test, EngineFixture {
    StepLog* log = nullptr;
    void SetUp() override {
        load("T", [this](Scene& s) { log = &s.create_object("l").add_component<StepLog>(); });
        frames(1);
        // Drops what the opening frame logged, so the expected lists begin with the test's own
        // first step.
        log->seen.clear();
    }
    // One physics step per call.
    void step() { engine.run_physics_steps(1, engine.time().fixed_step_ticks()); }
};

// The release comes before any step has seen the press, yet it must not swallow it: the button
// reads held for two steps, and the up edge follows in the third.
TEST_F(QuickPressTest, AClickWithinOneFrameIsHeldForTwoStepsAndReleasedInTheThird) {
    engine.input().press_primary({10, 10});
    engine.input().release_primary();
    for (int i = 0; i < 4; ++i) step();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"DH", "H", "U", "-"}));
}

TEST_F(QuickPressTest, AClickInAFrameWithoutAStepWaitsForTheNextStep) {
    engine.input().press_primary({10, 10});
    engine.input().release_primary();
    // 1'000 ticks are 1 ms against a step of 20 ms.
    engine.run_frame(1'000);  // far shorter than a physics step: no step runs
    EXPECT_TRUE(log->seen.empty());
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"DH", "H", "U"}));
}

// One held step has passed when the release arrives. The minimum of two still applies, so the up
// edge moves to the third step.
TEST_F(QuickPressTest, ReleasedAfterOneStepTheButtonStillReadsHeldInTheSecond) {
    engine.input().press_primary({10, 10});
    step();
    engine.input().release_primary();
    step();
    step();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"DH", "H", "U"}));
}

// Three held steps already exceed the minimum of two, so the release is not put off.
TEST_F(QuickPressTest, ALongPressIsReleasedInTheNextStep) {
    engine.input().press_primary({10, 10});
    for (int i = 0; i < 3; ++i) step();
    engine.input().release_primary();
    step();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"DH", "H", "H", "U"}));
}

// The second press overtakes a release no step has seen yet and cancels it. The steps see one
// press, without a second D or an early U, but the pointer takes the newer position.
TEST_F(QuickPressTest, PressedAgainBeforeAQuickPressEndedItIsOnePress) {
    engine.input().press_primary({10, 10});
    engine.input().release_primary();
    engine.input().press_primary({12, 10});
    step();
    step();
    engine.input().release_primary();
    step();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"DH", "H", "U"}));
    EXPECT_EQ(engine.input().pointer_position(), (Vec2{12, 10}));
}

TEST_F(QuickPressTest, AQuickSecondaryClickIsSeenHeld) {
    engine.input().press_secondary({10, 10});
    engine.input().release_secondary();
    for (int i = 0; i < 3; ++i) step();
    EXPECT_EQ(log->seen, (std::vector<std::string>{"S", "S", "-"}));
}

TEST_F(InputTest, SeveralStepsInOneFrameSeeTheEdgeOnlyOnce) {
    engine.input().press_primary({10, 10});
    // 100'000 ticks over 20'000 per step.
    engine.run_frame(100'000);  // five steps in one frame
    EXPECT_EQ(edges->downs, 1);
    EXPECT_EQ(edges->held_steps, 5);
}

// World y grows upwards and screen y downwards. ortho_size is half the visible height, so the top
// edge lies at 16.5 + 5 = 21.5. Half the width is 5 * 1280 / 720, about 8.89, which puts the left
// edge near 14.61.
TEST(CameraTest, ScreenAndWorldPointsRoundTripThroughTheOrthographicCamera) {
    engine::Engine e;
    e.register_scene("T", [](Scene& s) {
        auto& cam = s.create_object("Main Camera");
        cam.set_tag("MainCamera");
        cam.set_position({23.5f, 16.5f, -10});
        cam.add_component<Camera>().ortho_size = 5;
    });
    e.load_scene("T");
    const Camera* cam = e.scene().main_camera();
    ASSERT_NE(cam, nullptr);
    const Vec2 screen{1280, 720};
    EXPECT_EQ(cam->world_to_screen({23.5f, 16.5f}, screen), (Vec2{640, 360}));
    const Vec2 top_left = cam->screen_to_world({0, 0}, screen);
    EXPECT_NEAR(top_left.y, 21.5f, 1e-4f);
    EXPECT_NEAR(top_left.x, 23.5f - 5 * 1280.0f / 720.0f, 1e-4f);
    // An off-centre point with unequal offsets, so a swapped axis or a wrong sign in only one of
    // the two directions would show.
    const Vec2 back = cam->world_to_screen(cam->screen_to_world({100, 650}, screen), screen);
    EXPECT_NEAR(back.x, 100, 1e-3f);
    EXPECT_NEAR(back.y, 650, 1e-3f);
}

}  // namespace
