// Keys and taps as a player gives them: the headless runner's `tap` (press, one
// physics step, release) moves a frog in both gameplay scenes played on one
// device (a tap on a frog selects it, a tap on the pad beside it slides it there,
// as a quick click does in a window), and Escape against the computer.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/engine/script_runner.h"
#include "scenes/register_all_scenes.h"
#include "tests/ai/computer_fixture.h"

namespace {

TEST(ScriptTap, ATapOnAFrogAndATapOnAPadSlideTheFrogInBothScenes) {
    for (const char* scene : {"_PaP_same_device_Gameplay", "_PaAI_same_device_Gameplay"}) {
        engine::EngineOptions o;
        o.seed = 1;  // player 1 wins the toss and holds orange in both scenes
        engine::Engine eng(o);  // a new game: its class-level fields start afresh
        menu::PlayModeSelectionClassFields::isAutoSave = false;
        scenes::register_all_scenes(eng);
        std::istringstream script(std::string("scene ") + scene +
                                  "\n"
                                  "wait 4\n"
                                  "click OnGoButtonClick\n"
                                  "wait 0.2\n"
                                  "tap 21 18\n"
                                  "wait 0.2\n"
                                  "tap 22 18\n"
                                  "wait 3\n");
        engine::ScriptRunner runner(eng, {});
        const engine::ScriptResult r = runner.run(script);
        ASSERT_TRUE(r.ok) << scene << ": " << r.message;
        int on_the_island = 0, left_behind = 0;
        for (engine::GameObject* f : eng.scene().find_all_with_tag("orange")) {
            on_the_island += f->position().x == 22 && f->position().y == 18;
            left_behind += f->position().x == 21 && f->position().y == 18;
        }
        EXPECT_EQ(on_the_island, 1) << scene << ": the frog slid onto the island pad";
        EXPECT_EQ(left_behind, 0) << scene;
    }
}

}  // namespace


namespace {

// Escape against the computer asks the player at the device, even in the computer's turn.
TEST_F(ComputerGame, EscapeAsksThePlayerAtTheDeviceEvenInTheComputersTurn) {
    begin(2);  // the computer holds orange and moves first
    steps(1);
    eng->input().key_down("Escape");
    steps(1);
    eng->input().key_up("Escape");
    steps(1);
    EXPECT_TRUE(shown("QuitGamePlyr1Panel"));
    EXPECT_FALSE(shown("QuitGamePlyr2Panel"));
}

}  // namespace
