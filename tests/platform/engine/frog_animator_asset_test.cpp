// The frogs' pose animator asset: every pose code the game writes, from every
// rest state, reaches the state the game's rules test for next.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_fixture.h"
#include "platform/engine/animator.h"
#include "platform/engine/game_object.h"
#include "platform/engine/json_writer.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

using namespace engine;
using engine_test::EngineFixture;

namespace {

// One tick at 60 Hz, about 0.0167 s, handed straight to advance so that the pose tests need no
// engine frames.
constexpr float frame_s = 1.0f / 60;

// A state the frog can rest in, with the integer code that brings it there.
struct Rest {
    const char* state;
    int code;
};
const Rest rests[] = {{"idle_left", 1},   {"idle_down_left", 4},   {"idle_down_right", 5},   {"idle_right", 8},
                      {"left_freeze", 12}, {"down_leftfreeze", 13}, {"down_rightfreeze", 14}, {"right_freeze", 15}};

// Holds one frog whose animator uses the real asset. The scene owns the animator and anim only
// borrows it, so the pointer is good for as long as that scene is loaded.
struct FrogAnimatorTest : ::testing::Test, EngineFixture {
    Animator* anim = nullptr;
    void SetUp() override {
        auto controller = engine.resources().animator("Animators/frog_pose");
        // A fatal failure in SetUp keeps the test body from running, so a missing asset gives this
        // message rather than a null controller further on.
        ASSERT_NE(controller, nullptr) << "assets/Animators/frog_pose.json is missing or invalid";
        // The builder runs inside load, so anim is set by the time SetUp returns.
        load("T", [&](Scene& s) {
            anim = &s.create_object("frog").add_component<Animator>();
            anim->controller = controller;
            anim->set_skin("orange");
        });
    }
    // Brings the animator to a rest state from wherever the last case left it. It allows at most
    // ten ticks, about 0.17 s, and stops at the first one that arrives. A fatal assertion here
    // leaves only this helper, not the test that called it.
    void settle_in(const Rest& r) {
        anim->set_integer("orange", r.code);
        for (int i = 0; i < 10 && !anim->is_in_state(r.state); ++i) anim->advance(frame_s);
        ASSERT_EQ(anim->current_state(), r.state);
        anim->advance(0.1f);  // rested a while
    }
};

// Tries 8 rest states with 12 codes each, 96 pairs. A single tick must be enough for each, so a
// transition with a delay longer than one tick would fail here.
TEST_F(FrogAnimatorTest, EveryCodeTheGameWritesLeadsToTheStateItReadsNext) {
    const std::pair<int, const char*> expected[] = {
        {1, "idle_left"},        {4, "idle_down_left"},   {5, "idle_down_right"},    {8, "idle_right"},
        {2, "up_left_jump"},     {3, "left_jump_down"},   {6, "jump_down_right"},    {7, "up_jump_right"},
        {12, "left_freeze"},     {13, "down_leftfreeze"}, {14, "down_rightfreeze"},  {15, "right_freeze"},
    };
    for (const auto& rest : rests) {
        for (const auto& [code, state] : expected) {
            // Settled again for each code, because the previous one has moved the animator to
            // another state.
            settle_in(rest);
            anim->set_integer("orange", code);
            anim->advance(frame_s);
            EXPECT_EQ(anim->current_state(), state) << "from " << rest.state << " with code " << code;
        }
    }
}

// A celebration must leave its starting state within one tick, and then return to the facing its
// own code stands for, not to the one it started from. Code 19 shows the difference: it starts in
// idle_left and must end in idle_right.
TEST_F(FrogAnimatorTest, CelebrationsReturnToTheRestStateOfTheirFacingOnFifty) {
    const std::pair<int, const char*> facing[] = {{16, "idle_left"}, {17, "idle_down_left"}, {18, "idle_down_right"},
                                                  {19, "idle_right"}};
    for (const auto& [code, rest_state] : facing) {
        settle_in(rests[0]);
        anim->set_integer("orange", code);
        anim->advance(frame_s);
        // Kept as a copy, because the animator has moved on by the time the last message names the
        // celebration.
        const std::string celebrating = anim->current_state();
        EXPECT_NE(celebrating, "idle_left") << "code " << code << " shows no celebration";
        // Half a second passes inside the celebration first, so the return is tested from the
        // middle of it and not from its first tick.
        anim->advance(0.5f);
        anim->set_integer("orange", 50);
        anim->advance(frame_s);
        EXPECT_EQ(anim->current_state(), rest_state) << "50 after " << celebrating;
    }
}

TEST_F(FrogAnimatorTest, ACapturedFrogKeepsItsRestStateForATenthOfASecondThenDrowns) {
    for (const auto& rest : rests) {
        settle_in(rest);
        anim->set_integer("orange", 10);
        float t = 0;
        // The time is tested before each tick, so the tick that first brings t to 0.1 s or beyond
        // is still checked and must still show the rest state.
        while (t < 0.1f) {
            anim->advance(frame_s);
            t += frame_s;
            ASSERT_EQ(anim->current_state(), rest.state) << "left " << rest.state << " after " << t << " s";
        }
        // Another 120 ticks are 2 s, ample for the delayed transition. Checking only at the end
        // also shows that drowning is not left again by itself in that time.
        for (int i = 0; i < 120; ++i) anim->advance(frame_s);
        EXPECT_EQ(anim->current_state(), "drowning") << "from " << rest.state;
    }
}

// Two kinds of fault: well-formed JSON with a transition to a state that is not listed, where the
// message names the state, and text that is no JSON, where it must at least name the file.
TEST(AnimatorAssetTest, AFaultyAssetIsRefusedWithAMessageNamingTheFault) {
    std::string error;
    EXPECT_FALSE(AnimatorController::parse(R"({"states":[{"name":"a"}],"transitions":[{"from":"a","to":"b"}]})", "x.json", error));
    EXPECT_NE(error.find("unknown state \"b\""), std::string::npos) << error;
    EXPECT_FALSE(AnimatorController::parse("not json", "y.json", error));
    EXPECT_NE(error.find("y.json"), std::string::npos);
}

TEST(AnimatorAssetTest, ParametersAndStatesKeepTheirNamesAsTheInterface) {
    // "hop" is given twice: one parameter, the later default wins.
    const char* asset = R"({"parameters":[{"name":"hop","default":0},{"name":"hop","type":"bool","default":true}],
        "states":[{"name":"rest","frames":["G/{skin}_a","G/{skin}_b"],"fps":10},{"name":"up","sprite":"G/up"}],
        "transitions":[{"from":"rest","to":"up","when":[{"param":"hop","equals":false}]},
                       {"from":"up","to":"rest","when":[{"param":"hop","equals":true}],"delay":0.5}]})";
    std::string error;
    auto parsed = AnimatorController::parse(asset, "t.json", error);
    ASSERT_TRUE(parsed) << error;
    engine_test::EngineFixture f;
    Animator* anim = nullptr;
    SpriteRenderer* sr = nullptr;
    f.load("T", [&](Scene& s) {
        auto& o = s.create_object("frog");
        sr = &o.add_component<SpriteRenderer>();
        anim = &o.add_component<Animator>();
        anim->controller = std::make_shared<const AnimatorController>(std::move(*parsed));
        anim->set_skin("green");
    });
    // The later definition of "hop" has a bool default of true, which reads as 1 through the
    // integer getter: bools and integers share one set of values.
    EXPECT_EQ(anim->get_integer("hop"), 1);
    // The first frame shows before any advance, with {skin} already replaced by the skin's name.
    EXPECT_EQ(sr->sprite, "G/green_a");
    // At 10 frames per second each picture lasts 0.1 s. After 0.15 s the second one shows; after
    // 0.25 s the count reaches 2 and wraps to the first.
    anim->advance(0.15f);
    EXPECT_EQ(sr->sprite, "G/green_b");
    anim->advance(0.1f);
    EXPECT_EQ(sr->sprite, "G/green_a") << "the frames loop";
    anim->set_integer("spare", 4);  // a name the asset does not know is kept
    anim->set_bool("hop", false);
    anim->advance(0.01f);
    EXPECT_TRUE(anim->is_in_state("up"));
    EXPECT_EQ(sr->sprite, "G/up");
    anim->set_bool("hop", true);
    // The condition holds from here on, but the transition asks for 0.5 s: 0.3 s is too short, and
    // the second 0.3 s makes 0.6 s.
    anim->advance(0.3f);
    EXPECT_EQ(anim->current_state(), "up") << "the way back waits for its delay";
    anim->advance(0.3f);
    EXPECT_EQ(anim->current_state(), "rest");
    // Parsed back into a tree, so the comparison depends neither on member order nor on spacing.
    // The bool "hop" is dumped as the number 1, and the undeclared "spare" is dumped beside it.
    const auto dump = nlohmann::json::parse(
        engine::JsonWriter().object([&](engine::JsonObject& object) { anim->dump_state(object); }));
    EXPECT_EQ(dump["animator"]["state"], "rest");
    EXPECT_EQ(dump["animator"]["parameters"], (nlohmann::json{{"hop", 1}, {"spare", 4}}));
}

// Values of the wrong type, or numbers no int holds, once threw out of the
// JSON library (or converted with undefined results); now the asset is refused.
TEST(AnimatorAssetTest, AFieldOfTheWrongTypeOrOutOfRangeRefusesTheAsset) {
    // Each case pairs an asset with a fragment its message must contain, so a refusal for some
    // other reason fails too. 4294967296 is 2 to the 32nd: a valid JSON integer that would become
    // 0 if it were cut down to 32 bits.
    const struct {
        const char* asset;
        const char* named;
    } cases[] = {
        {R"({"states":[{"name":"a","fps":"x"}]})", "\"fps\" of state \"a\""},
        {R"({"states":[{"name":"a","scale":[1]}]})", "\"scale\" of state \"a\""},
        {R"({"states":[{"name":"a","loop":1}]})", "\"loop\""},
        {R"({"states":[{"name":"a","offset":["0","1"]}]})", "\"offset\""},
        {R"({"parameters":[{"name":"p","default":1e300}],"states":[{"name":"a"}]})", "default of \"p\""},
        {R"({"parameters":[{"name":"p","default":4294967296}],"states":[{"name":"a"}]})", "default of \"p\""},
        {R"({"parameters":[{"name":"p","type":7}],"states":[{"name":"a"}]})", "type of \"p\""},
        {R"({"parameters":{},"states":[{"name":"a"}]})", "must be lists"},
        {R"({"states":[{"name":"a"}],"default_state":3})", "default_state"},
        {R"({"parameters":[{"name":"p"}],"states":[{"name":"a"}],"any_state_transitions":[{"to":"a","when":[{"param":"p","equals":9999999999}]}]})",
         "condition on \"p\""},
        {R"({"states":[{"name":"a"}],"transitions":[{"from":"a","to":"a","delay":"soon"}]})", "\"delay\""},
    };
    for (const auto& c : cases) {
        // A fresh string for each case, so a message left by the previous one cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(AnimatorController::parse(c.asset, "bad.json", error)) << c.asset;
        EXPECT_NE(error.find(c.named), std::string::npos) << c.asset << " -> " << error;
    }
}

// A fast, looping state held for a very long time still shows one of its frames.
TEST(AnimatorAssetTest, AStateHeldForAgesAtAHighRateStillShowsOneOfItsFrames) {
    engine_test::EngineFixture f;
    std::string error;
    auto parsed = AnimatorController::parse(
        R"({"states":[{"name":"loop","frames":["a","b","c"],"fps":1000000}]})",
        "fast.json", error);
    ASSERT_TRUE(parsed) << error;
    auto controller = std::make_shared<const AnimatorController>(std::move(*parsed));
    Animator* anim = nullptr;
    f.engine.register_scene("fast", [&](Scene& s) {
        anim = &s.create_object("frog").add_component<Animator>();
        anim->controller = controller;
    });
    f.engine.load_scene("fast");
    // 3e30 s at 1000000 frames per second is about 3e36 frames. A float can hold that, but no
    // 64-bit integer can, so the count has to be wrapped to the three frames before it becomes an
    // index.
    anim->advance(3e30f);
    const std::string shown = anim->current_sprite();
    // Any of the three will do: at this size neighbouring floats lie far more than three frames
    // apart, so which frame is due has no meaning.
    EXPECT_TRUE(shown == "a" || shown == "b" || shown == "c") << shown;
}

// Follows one animator with two pictures: the UiImage on its own object, and one on another object
// reached through the image pointer. Only the first obeys drives_sprite.
TEST(AnimatorUiTest, AnAnimatorShowsItsStateInItsOwnUiPictureAndInAPlateElsewhere) {
    engine_test::EngineFixture f;
    auto controller = f.engine.resources().animator("Animators/player_name");
    ASSERT_NE(controller, nullptr);
    UiImage* own = nullptr;
    UiImage* plate = nullptr;
    Animator* anim = nullptr;
    f.load("T", [&](Scene& s) {
        GameObject& name = s.create_object("player1name");
        own = &name.add_component<UiImage>();
        anim = &name.add_component<Animator>();
        anim->controller = controller;
        plate = &s.create_object("player1Plate").add_component<UiImage>();
        anim->image = plate;
    });
    anim->set_integer("Playername", 1);
    f.frames(2);
    ASSERT_EQ(anim->current_state(), "name_highlighted");
    EXPECT_EQ(plate->sprite, anim->current_sprite());
    EXPECT_EQ(own->sprite, anim->current_sprite());
    anim->drives_sprite = false;
    anim->set_integer("Playername", 0);
    f.frames(2);
    EXPECT_EQ(plate->sprite, anim->current_sprite());  // the plate follows whatever drives_sprite says
    // The own picture keeps the sprite of the highlighted state. This check relies on the two
    // states of the asset having different sprites.
    EXPECT_NE(own->sprite, anim->current_sprite());
}

}  // namespace
