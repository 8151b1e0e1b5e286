// Ray casts (nearest hit, layer masks, triggers, the equal-distance rule) and
// trigger areas reporting enter and exit as objects move through them.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics.h"

using namespace engine;
using engine_test::EngineFixture;

namespace {

struct PhysicsTest : ::testing::Test, EngineFixture {
    GameObject& box(Scene& s, std::string name, Vec3 at, Vec2 size = {0.8f, 0.8f}, bool trigger = false) {
        GameObject& o = s.create_object(std::move(name));
        o.set_position(at);
        auto& c = o.add_component<BoxCollider>();
        c.size = size;
        c.is_trigger = trigger;
        return o;
    }
};

TEST_F(PhysicsTest, ZeroLengthCastAtAPointFindsTheFrogRatherThanThePadUnderIt) {
    load("T", [&](Scene& s) {
        box(s, "pad", {20, 13, 0.1f}, {1, 1});  // older, farther
        box(s, "frog", {20, 13, 0}, {0.8f, 0.8f});
    });
    const auto hit = engine.scene().physics().raycast({20.1f, 13.1f}, {0, 0}, 0);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.object->name(), "frog");
    // Off the frog but on the pad's rim, only the pad is there.
    EXPECT_EQ(engine.scene().physics().raycast({20.45f, 13}, {0, 0}, 0).object->name(), "pad");
}

TEST_F(PhysicsTest, EqualDistanceAndEqualDepthGoesToTheOlderCollider) {
    load("T", [&](Scene& s) {
        box(s, "first", {0, 0, 0}, {1, 1});
        box(s, "second", {0, 0, 0}, {1, 1});
    });
    EXPECT_EQ(engine.scene().physics().raycast({0, 0}, {1, 0}, 0.3f).object->name(), "first");
}

TEST_F(PhysicsTest, ProbeRaysFindTheNearestColliderWithinTheirLength) {
    load("T", [&](Scene& s) {
        box(s, "near", {21, 13, 0});
        box(s, "far", {22, 13, 0});
    });
    auto& physics = engine.scene().physics();
    // From 0.45 beyond a cell centre, 0.3 long: reaches the neighbour's box edge at 0.6.
    const auto hit = physics.raycast({20.45f, 13}, {1, 0}, 0.3f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit.object->name(), "near");
    EXPECT_NEAR(hit.distance, 0.15f, 1e-5f);
    EXPECT_FALSE(physics.raycast({20.45f, 13}, {-1, 0}, 0.3f));
    EXPECT_FALSE(physics.raycast({20.45f, 13}, {1, 0}, 0.1f));  // too short to reach it
}

TEST_F(PhysicsTest, LayerMasksTriggersAndInactiveObjectsAreSkipped) {
    GameObject* pad = nullptr;
    GameObject* frog = nullptr;
    load("T", [&](Scene& s) {
        box(s, "island", {0, 0, 0.2f}, {4, 4}, /*trigger=*/true);
        pad = &box(s, "pad", {0, 0, 0.1f}, {1, 1});
        frog = &box(s, "frog", {0, 0, 0});
    });
    auto& physics = engine.scene().physics();
    struct Case {
        int pad_layer;
        bool frog_active;
        RaycastFilter filter;
        const char* expected;  // nullptr: nothing
    };
    const Case cases[] = {
        {0, true, {}, "frog"},
        {0, false, {}, "pad"},
        {ignore_raycast_layer, false, {}, nullptr},                  // layer 2 is ignored by default
        {ignore_raycast_layer, false, {all_layers, false}, "pad"},   // unless the mask names it
        {ignore_raycast_layer, false, {default_raycast_layers, true}, "island"},
        {0, true, {1u << 5, false}, nullptr},
    };
    for (const auto& c : cases) {
        pad->set_layer(c.pad_layer);
        frog->set_active(c.frog_active);
        const auto hit = physics.raycast({0, 0}, {0, 0}, 0, c.filter);
        if (!c.expected) EXPECT_FALSE(hit) << "pad layer " << c.pad_layer;
        else {
            ASSERT_TRUE(hit) << c.expected;
            EXPECT_EQ(hit.object->name(), c.expected);
        }
    }
}

struct Counter : Component {
    int enters = 0, exits = 0;
    std::string last;
    void on_trigger_enter(BoxCollider& other) override {
        ++enters;
        last = other.game_object().name();
    }
    void on_trigger_exit(BoxCollider&) override { ++exits; }
};

TEST_F(PhysicsTest, TriggerReportsEnterAndExitOnceWhileAnObjectMovesThrough) {
    Counter* area = nullptr;
    GameObject* frog = nullptr;
    load("T", [&](Scene& s) {
        GameObject& island = box(s, "island", {23.5f, 16.5f, 0}, {4, 4}, true);
        area = &island.add_component<Counter>();
        frog = &box(s, "frog", {21, 16, 0});  // on the next pad: touches nothing
    });
    frames(3);
    EXPECT_EQ(area->enters, 0);
    // Slide right in 0.1 steps across the whole area and out of the far side.
    for (int i = 0; i < 60; ++i) {
        frog->set_position({21 + 0.1f * static_cast<float>(i + 1), 16, 0});
        frames(1);
    }
    EXPECT_EQ(area->enters, 1);
    EXPECT_EQ(area->exits, 1);
    EXPECT_EQ(area->last, "frog");

    // Back in, then parked far away: one more enter and one more exit.
    frog->set_position({23, 16, 0});
    frames(2);
    frog->set_position({40, 40, 40});
    frames(2);
    EXPECT_EQ(area->enters, 2);
    EXPECT_EQ(area->exits, 2);
}

TEST_F(PhysicsTest, TriggersAreNotReportedWhileNoPhysicsStepRuns) {
    Counter* area = nullptr;
    GameObject* frog = nullptr;
    load("T", [&](Scene& s) {
        area = &box(s, "island", {0, 0, 0}, {4, 4}, true).add_component<Counter>();
        frog = &box(s, "frog", {10, 0, 0});
    });
    frames(1);
    engine.time().set_time_scale(0);
    frog->set_position({0, 0, 0});
    frames(5);
    EXPECT_EQ(area->enters, 0);
    engine.time().set_time_scale(1);
    frames(1);
    EXPECT_EQ(area->enters, 1);
}

}  // namespace
