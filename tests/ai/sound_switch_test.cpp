// The sound switch over a game against the computer: the toss, the background
// music, the human's selection, picked pad, jump and capture, the computer's
// move, and the victory's winning or losing sound. With "SoundVal" 0 or absent
// no sound of the scene starts and every one is at volume 0; with 1 each sound
// the game reached plays.
#include <set>

#include "platform/engine/audio_source.h"
#include "tests/ai/computer_fixture.h"

namespace {

struct SwitchCase {
    const char* name;
    int sound_val;  // -1: the preference is absent
    bool human_wins;
    bool heard;
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

class ComputerSoundSwitch : public ComputerGame, public ::testing::WithParamInterface<SwitchCase> {};

}  // namespace

TEST_P(ComputerSoundSwitch, MutedMeansEverySoundOfTheSceneIsSilent) {
    const auto& c = GetParam();
    if (c.sound_val >= 0) eng->prefs().set_int("SoundVal", c.sound_val);
    eng->reload_scene();
    seconds(4);  // the toss, with its sound
    click("OnGoButtonClick");  // the background music
    begin(1);  // the human holds orange
    // The human jumps (20, 15) over green (21, 15); the computer then moves its other frog.
    arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 24, 17}, {"orange", 23, 16}});
    FrogController_AI::move = 5;
    tap(20, 15, 1);
    tap(22, 15);
    ASSERT_EQ(fc().Selected_lilypad.size(), 1u);
    click("On_Go_ButtonClickP1");
    seconds(8);
    ASSERT_GE(FrogController_AI::move, 7) << "the computer has not moved";
    // The loser's frogs leave the island.
    for (auto* f : scene().find_all_with_tag(c.human_wins ? "green" : "orange"))
        if (board::is_island_cell(static_cast<int>(f->position().x), static_cast<int>(f->position().y)))
            f->set_position(board::parking_point);
    seconds(1.5);
    ASSERT_TRUE(shown("VictoryPanel"));
    ASSERT_EQ(vdm().hasPlayerWon, c.human_wins);

    // Sounds this game never reaches: no clock in this mode, and one of the two endings.
    const std::set<std::string> unused = {"TurnSwitchSound", c.human_wins ? "GameLostAud" : "gameWonSound"};
    for (const engine::AudioSource* s : scene().find_components<engine::AudioSource>(true)) {
        const std::string name = s->game_object().name();
        if (!c.heard) {
            EXPECT_EQ(s->play_count(), 0) << name;
            EXPECT_EQ(s->volume, 0.0f) << name;
        } else if (!unused.count(name)) {
            EXPECT_GT(s->play_count(), 0) << name;
            EXPECT_GT(s->volume, 0.0f) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Prefs, ComputerSoundSwitch,
                         ::testing::Values(SwitchCase{"OffHumanWins", 0, true, false},
                                           SwitchCase{"AbsentComputerWins", -1, false, false},
                                           SwitchCase{"OnHumanWins", 1, true, true},
                                           SwitchCase{"OnComputerWins", 1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });
