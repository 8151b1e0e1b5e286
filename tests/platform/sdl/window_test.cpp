// The window loop end to end under SDL's offscreen driver: real SDL events
// reach a button, sounds start on the dummy audio driver, the keep-awake flag
// reaches SDL, and the window closes on a quit event.
#include <cstdlib>
#include <optional>
#include <string>

#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "platform/engine/audio_source.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/keep_awake.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/front_end.h"

namespace {

// Sets or clears an environment variable for the length of a scope and puts the earlier state back
// at its end, so one test's drivers do not leak into the next. A null value clears the variable.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied into a string first, because the pointer from getenv may stop
        // being valid once the variable is changed.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set at all, which differs from set but
        // empty, so it is removed again.
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals used here
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

// Builds a left button event like one from a real mouse. The event is zeroed first, and SDL copies
// it into its queue, so the local can go away.
void push_mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}

void push_key(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    // The scancode is looked up from the keycode, so both fields describe the same key whichever
    // one is read.
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
}

void push_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // The event holds its text in a fixed array, so a longer string would be cut to fit and still
    // be terminated.
    SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
    SDL_PushEvent(&e);
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Plays a player's part from inside the game: presses Escape, types into the
// field, clicks the button (which closes the window).
struct Robot : engine::Component {
    int frames = 0;
    bool saver_off_while_awake = false;
    bool escape_seen = false;
    int channel_seen = -1;
    int channel_volume = -1;
    engine::AudioSource* sound = nullptr;
    // Key edges are visible during a physics step, so Escape is watched here and not in update,
    // which runs per frame.
    void fixed_update() override {
        if (engine().input().key_went_down("Escape")) escape_seen = true;
    }
    void update() override {
        // The script is keyed to frame numbers with a free frame between actions. Events pushed in
        // one frame are taken from the queue by the window loop later, so their effects are looked
        // at only in a following step.
        ++frames;
        // 1280x720 at scale 1: the field is centred 100 px above the middle, the button in the middle.
        switch (frames) {
            case 2:
                sound->play();
                push_key(SDL_KEYDOWN, SDLK_ESCAPE);
                push_key(SDL_KEYUP, SDLK_ESCAPE);
                break;
            case 4:
                saver_off_while_awake = !SDL_IsScreenSaverEnabled();
                // Read two frames after play was called, by when the sound should have been given
                // its channel. A negative value means it has none.
                channel_seen = sound->channel;
                // A volume of -1 makes the mixer report the current volume without changing it.
                if (channel_seen >= 0) channel_volume = Mix_Volume(channel_seen, -1);
                // The field has to be clicked before frame 6, because typed text goes only to a
                // focused field.
                push_mouse(SDL_MOUSEBUTTONDOWN, 640, 260);
                push_mouse(SDL_MOUSEBUTTONUP, 640, 260);
                break;
            case 6:
                push_text("frog");
                push_key(SDL_KEYDOWN, SDLK_BACKSPACE);
                push_key(SDL_KEYUP, SDLK_BACKSPACE);
                break;
            case 8:
                push_mouse(SDL_MOUSEBUTTONDOWN, 640, 360);
                push_mouse(SDL_MOUSEBUTTONUP, 640, 360);
                break;
            default: break;
        }
        // Normally the button's click ends the loop soon after frame 8. If that click is lost,
        // this ends it instead, and the frame check in the test then fails.
        if (frames > 300) push_quit();  // never hang the test
    }
};

TEST(Window, WithoutADisplayItSaysSoInOneLine) {
    // All three have to be absent: a display or a driver chosen in the developer's own environment
    // would let the window open and the test fail.
    ScopedEnv a("DISPLAY", nullptr), b("WAYLAND_DISPLAY", nullptr), c("SDL_VIDEODRIVER", nullptr);
    engine::Engine e;
    // Capturing starts before the window is tried, since the message is written during that call.
    // A return value of 1 stands for failure.
    testing::internal::CaptureStderr();
    EXPECT_EQ(sdl::run_window(e, {}), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "padlark: no display found (DISPLAY/WAYLAND_DISPLAY unset); use --headless or --screenshot\n");
}

TEST(Window, OffscreenWindowDeliversKeysTypingClicksAndSoundAndCloses) {
    // Set before the window runs, because SDL picks its drivers from these when it starts.
    // Offscreen video, software rendering and dummy audio need neither a screen, a graphics card
    // nor a sound device.
    ScopedEnv v("SDL_VIDEODRIVER", "offscreen"), r("SDL_RENDER_DRIVER", "software"), a("SDL_AUDIODRIVER", "dummy");
    engine::Engine e;
    Robot* robot = nullptr;
    engine::UiInputField* field_model = nullptr;
    int clicks = 0;
    // The builder captures the locals above by reference and stores pointers to its components in
    // them, so they may be read only after the scene is loaded.
    e.register_scene("Window", [&](engine::Scene& s) {
        auto& cam = s.create_object("Main Camera");
        cam.set_tag("MainCamera");
        cam.add_component<engine::Camera>();
        auto& canvas = s.create_object("Canvas");
        canvas.add_component<engine::Canvas>();
        auto& button = s.create_object("button", &canvas);
        button.add_component<engine::RectTransform>().place({0.5f, 0.5f}, {0, 0}, {200, 80});
        button.add_component<engine::UiImage>().sprite = "Graphics/UI/button_normal";
        button.add_component<engine::UiButton>().on_click.push_back([&] {
            ++clicks;
            // The click itself closes the window, so a normal return already proves that the whole
            // path from SDL event to button worked.
            push_quit();
        });
        auto& field = s.create_object("field", &canvas);
        field.add_component<engine::RectTransform>().place({0.5f, 0.5f}, {0, 100}, {300, 50});
        field_model = &field.add_component<engine::UiInputField>();
        auto& audio = s.create_object("audio");
        auto& src = audio.add_component<engine::AudioSource>();
        src.clip = "Sounds/slide";
        src.volume = 0.5f;
        // The robot is a component of the scene, so the engine calls it from inside the running
        // loop, where the test body cannot act.
        robot = &audio.add_component<Robot>();
        robot->sound = &src;
    });
    e.load_scene("Window");
    // Asked for before the window exists; the loop has to pass it on to SDL, which the robot
    // checks at frame 4.
    e.keep_awake().set(true);

    // Blocks until the quit event. The scene still belongs to the engine afterwards, so the robot
    // and the field can be inspected below.
    EXPECT_EQ(sdl::run_window(e, {}), 0);
    EXPECT_EQ(clicks, 1) << "the pushed press and release clicked the button once";
    ASSERT_NE(robot, nullptr);
    EXPECT_LT(robot->frames, 300);
    EXPECT_TRUE(robot->saver_off_while_awake);
    EXPECT_TRUE(robot->escape_seen) << "keys reach the game by their SDL names";
    ASSERT_NE(field_model, nullptr);
    EXPECT_EQ(field_model->text, "fro") << "the clicked field took the typed text and the backspace";
    EXPECT_GE(robot->channel_seen, 0) << "the sound was given a mixer channel";
    // The source's volume of 0.5 maps onto the mixer's range up to MIX_MAX_VOLUME, so 128 becomes
    // 64.
    EXPECT_EQ(robot->channel_volume, MIX_MAX_VOLUME / 2) << "at the source's volume";
}

}  // namespace
