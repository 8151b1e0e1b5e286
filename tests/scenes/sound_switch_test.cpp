// The sound switch over a whole same-device game: the toss, the background
// music, selections, picked pads, a slide, a jump with its splash, the time-up
// pop-up and the victory. With "SoundVal" 0 or absent no sound of the scene
// starts and every one is at volume 0; with 1 each of them plays.
#include "platform/engine/audio_source.h"
#include "tests/scenes/game_fixture.h"

namespace {

struct SwitchCase {
    const char* name;
    int sound_val;  // -1: the preference is absent
    bool heard;
    friend void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.name; }
};

class SoundSwitch : public SameDeviceGame, public ::testing::WithParamInterface<SwitchCase> {};

}  // namespace

TEST_P(SoundSwitch, MutedMeansEverySoundOfTheSceneIsSilent) {
    const auto& c = GetParam();
    start(1);  // player 1 wins the toss and holds orange
    if (c.sound_val >= 0) eng->prefs().set_int("SoundVal", c.sound_val);
    eng->reload_scene();
    seconds(4);  // the toss, with its sound
    ASSERT_EQ(VictoryDecisionMaker::coin_toss_val, 1);
    click("OnGoButtonClick");  // the background music
    tap(21, 18);
    tap(22, 18);
    seconds(1.2);
    tap(26, 18);
    tap(25, 18);
    seconds(1.2);
    // Orange jumps (21, 16) over green (21, 17): a picked pad, a hop, a splash.
    tap(21, 16);
    tap(21, 18);
    click("On_Go_ButtonClickP1");
    seconds(3.5);
    ASSERT_EQ(frog_at(21, 18)->tag(), "orange");
    // Green lets its time run out: the pop-up's sound.
    fc().targetTime = -1.98f;
    for (int i = 0; i < 5 && FrogController::move == 4; ++i) steps(1);
    ASSERT_EQ(FrogController::move, 5);
    eng->run_for(2.1, step_ticks);
    // Green has no frog left on the island: orange wins, and 2 s later the victory sound.
    VictoryDecisionMaker::green_inside_island = 0;
    seconds(2.2);
    ASSERT_TRUE(shown("VictoryPanel"));

    const auto sounds = scene().find_components<engine::AudioSource>(true);
    ASSERT_EQ(sounds.size(), 9u);
    for (const engine::AudioSource* s : sounds) {
        const std::string name = s->game_object().name();
        if (c.heard) {
            EXPECT_GT(s->play_count(), 0) << name;
            EXPECT_GT(s->volume, 0.0f) << name;
        } else {
            EXPECT_EQ(s->play_count(), 0) << name;
            EXPECT_EQ(s->volume, 0.0f) << name;
            EXPECT_FALSE(s->is_playing()) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Prefs, SoundSwitch,
                         ::testing::Values(SwitchCase{"Off", 0, false}, SwitchCase{"Absent", -1, false},
                                           SwitchCase{"On", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });
