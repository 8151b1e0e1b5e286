// Sources of the scene as the mixer plays them, on SDL's dummy audio driver.
#include <cstdlib>

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/sdl/audio_mixer.h"
#include "tests/platform/sdl/render_fixture.h"

namespace {

// These pointers do not own anything: build() points them at components that live in the scene,
// and the tests use them to start, stop and read the sources. Once "Empty" is loaded, the first
// test asks only the mixer.
struct Sources {
    engine::AudioSource *slide = nullptr, *music = nullptr, *quiet = nullptr, *missing = nullptr;
};

// Runs as the scene's builder, so `out` is filled only when "Sounds" is loaded, and the sources
// must not be touched before that. The four cover a reduced volume, a loop, silence and a clip
// that cannot be found.
void build(engine::Scene& s, Sources& out) {
    auto add = [&](const char* name, const char* clip) -> engine::AudioSource& {
        auto& src = s.create_object(name).add_component<engine::AudioSource>();
        src.clip = clip;
        return src;
    };
    out.slide = &add("slide", "Sounds/slide");
    out.slide->volume = 0.25f;
    out.music = &add("music", "Sounds/menu_music");
    out.music->loop = true;
    out.quiet = &add("quiet", "Sounds/jump");
    out.quiet->volume = 0;
    out.missing = &add("missing", "Sounds/no_such_sound");
}

TEST(AudioMixer, PlaysStopsLoopsAndFollowsVolume) {
    // SDL reads this variable when audio is opened, so it has to be set before the mixer is
    // constructed. The last argument replaces a value already in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine::Engine e;
    Sources src;
    e.register_scene("Sounds", [&](engine::Scene& s) { build(s, src); });
    e.register_scene("Empty", [](engine::Scene&) {});
    e.load_scene("Sounds");
    test_render::LogCapture log;
    sdl::AudioMixer mixer;
    ASSERT_FALSE(mixer.muted()) << "the dummy driver plays into nothing";

    mixer.update(e);
    EXPECT_EQ(mixer.playing(), 0) << "nothing plays before play()";

    src.slide->play();
    src.music->play();
    src.quiet->play();
    src.missing->play();
    // Channels are read only after an update, which is where the mixer acts on the play() calls.
    mixer.update(e);
    ASSERT_GE(src.slide->channel, 0);
    // Passing -1 queries the volume without changing it. MIX_MAX_VOLUME is 128, so 0.25 must give
    // 32.
    EXPECT_EQ(Mix_Volume(src.slide->channel, -1), MIX_MAX_VOLUME / 4);
    ASSERT_GE(src.music->channel, 0);
    EXPECT_NE(src.music->channel, src.slide->channel);
    // A silent source still takes a channel, so raising its volume later is enough to hear it.
    ASSERT_GE(src.quiet->channel, 0);
    EXPECT_EQ(Mix_Volume(src.quiet->channel, -1), 0) << "volume 0 is silent";
    EXPECT_EQ(src.missing->channel, -1);
    // The missing source goes through a second update, so a report made on each update would be
    // counted twice.
    mixer.update(e);
    EXPECT_EQ(log.count_containing("Sounds/no_such_sound"), 1) << "a missing sound is reported once, by its path";

    src.quiet->volume = 1;
    mixer.update(e);
    EXPECT_EQ(Mix_Volume(src.quiet->channel, -1), MIX_MAX_VOLUME) << "the volume is followed while it plays";

    // Kept because the field goes back to -1 after the stop, and Mix_Playing(-1) would ask about
    // all channels together.
    const int music_channel = src.music->channel;
    src.music->stop();
    mixer.update(e);
    EXPECT_EQ(src.music->channel, -1);
    EXPECT_FALSE(Mix_Playing(music_channel));

    src.music->play();
    mixer.update(e);
    ASSERT_GE(src.music->channel, 0);
    e.load_scene("Empty");
    mixer.update(e);
    EXPECT_EQ(mixer.playing(), 0) << "another scene silences the last one's sources";
}

}  // namespace

namespace {

TEST(AudioMixer, WithoutASoundDeviceTheGameGoesOnMuted) {
    setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
    engine::Engine e;
    Sources src;
    e.register_scene("Sounds", [&](engine::Scene& s) { build(s, src); });
    e.load_scene("Sounds");
    // The capture starts before the mixer is constructed, so a message from the constructor is
    // counted too.
    test_render::LogCapture log;
    sdl::AudioMixer mixer;
    EXPECT_TRUE(mixer.muted());
    EXPECT_EQ(log.count_containing("muted"), 1) << "said once";
    src.slide->play();
    src.music->play();
    for (int i = 0; i < 3; ++i) {
        // Each pass advances the engine by a sixtieth of a second before the mixer sees it, as in
        // a running game.
        e.run_frame(engine::ticks_per_second / 60);
        mixer.update(e);
    }
    EXPECT_EQ(src.slide->channel, -1);
    EXPECT_EQ(mixer.playing(), 0);
    EXPECT_TRUE(src.music->is_playing()) << "the game's view of its sources is unchanged";
}

}  // namespace
