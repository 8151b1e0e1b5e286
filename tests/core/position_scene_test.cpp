// The rules value against the same-device scene: the pinned scripted game,
// move by move, is the game rules::apply predicts (time-up included).
#include <fstream>
#include <sstream>

#include "platform/engine/script_runner.h"
#include "tests/scenes/game_fixture.h"
#include "tests/support/position_watch.h"

TEST_F(SameDeviceGame, ThePinnedGameIsTheOneTheRulesPredict) {
    start(1);
    eng->load_scene(SceneNames::PlayingMode);
    std::ifstream in(std::string(PADLARK_SOURCE_DIR) + "/tests/scenes/full_game.script");
    ASSERT_TRUE(in) << "cannot read the script";
    std::ostringstream out;
    std::unique_ptr<PositionWatch> watch;
    engine::ScriptOptions opts;
    opts.out = &out;
    opts.stop = [&] {
        if (eng->scene_name() != SceneNames::SameDevice) return false;
        if (!watch) {
            VictoryDecisionMaker& v = vdm();
            watch = std::make_unique<PositionWatch>(fc(), v, [&v]() -> std::optional<rules::Colour> {
                if (!v.vic_text || v.vic_text->text.empty()) return std::nullopt;
                const std::string& c = VictoryDecisionMaker::player1won.get() ? VictoryDecisionMaker::player1.get()
                                                                              : VictoryDecisionMaker::player2.get();
                return c == "orange" ? rules::Colour::orange : rules::Colour::green;
            });
        }
        watch->observe();
        return false;
    };
    engine::ScriptRunner runner(*eng, opts);
    const auto r = runner.run(in);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_TRUE(watch);
    // Eleven turns: ten moves and one that timed out; the last one a double capture.
    EXPECT_EQ(watch->moves_checked(), 11);
    ASSERT_TRUE(watch->last_predicted());
    EXPECT_EQ(watch->last_predicted()->winner, rules::Colour::orange);
    EXPECT_EQ(watch->last_predicted()->captured_green, 2);
}
