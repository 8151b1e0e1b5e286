// A whole scripted game through the headless runner, pinned by one hash of its
// final state: any change of the rules shows here first.
#include <fstream>
#include <sstream>

#include "core/canvas_texts.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/state_dump.h"
#include "tests/scenes/game_fixture.h"
#include "tests/scenes/state_hash.h"


TEST_F(SameDeviceGame, AScriptedGameEndsOnTheVictoryPanelWithAPinnedStateHash) {
    start(1);
    eng->load_scene(SceneNames::PlayingMode);
    std::ifstream in(std::string(PADLARK_SOURCE_DIR) + "/tests/scenes/full_game.script");
    ASSERT_TRUE(in) << "cannot read the script";
    std::ostringstream out;
    engine::ScriptOptions opts;
    opts.out = &out;
    engine::ScriptRunner runner(*eng, opts);
    const auto r = runner.run(in);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(eng->scene_name(), "_PaP_same_device_Gameplay");
    EXPECT_EQ(VictoryDecisionMaker::coin_toss_val, 1);
    EXPECT_TRUE(shown("VictoryPanel"));
    EXPECT_EQ(text_of("vic_text"), "Ann Won");
    EXPECT_EQ(text_of("movetextVal"), "7");  // six orange turns, plus 1
    EXPECT_EQ(FrogController::movsOrng, 6);
    EXPECT_EQ(FrogController::movsGrn, 5);  // the timed-out turn counts
    EXPECT_EQ(VictoryDecisionMaker::green_inside_island, 0);
    EXPECT_EQ(VictoryDecisionMaker::orange_inside_island, 2);  // (22, 18) and the mover
    EXPECT_EQ(FrogController::move, 12);
    EXPECT_EQ(FrogController::secondDircVal, "right");
    EXPECT_FALSE(shown("TurnSwitchPopup"));
    EXPECT_FALSE(shown("WarningPanel"));
    // The double capture: both green island frogs are parked, the mover stands on (24, 16).
    ASSERT_NE(frog_at(24, 16), nullptr);
    EXPECT_EQ(frog_at(24, 16)->tag(), "orange");
    EXPECT_EQ(frog_at(25, 18), nullptr);
    EXPECT_EQ(frog_at(24, 17), nullptr);
    int parked = 0;
    for (auto* f : frogs()) parked += f->position() == board::parking_point;
    EXPECT_EQ(parked, 2);
    EXPECT_EQ(object("drownSplashSound")->get_component<engine::AudioSource>()->play_count(), 2);
    EXPECT_EQ(text_of("timerText"), "01 : 22");

    const auto dump = nlohmann::json::parse(out.str());
    EXPECT_EQ(rules_state_hash(dump), full_game_hash)
        << "the final state changed; if the change is meant, pin the new hash in state_hash.h";
}
