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
    EXPECT_EQ(text_of("movetextVal"), "4");
    EXPECT_EQ(text_of("timerText"), "00 : 11");
    EXPECT_EQ(VictoryDecisionMaker::green_inside_island, 0);
    EXPECT_EQ(FrogController::move, 6);

    const auto dump = nlohmann::json::parse(out.str());
    EXPECT_EQ(rules_state_hash(dump), full_game_hash)
        << "the final state changed; if the change is meant, pin the new hash in state_hash.h";
}
