// Quick clicks in a real window: a mouse button that goes down and up within
// one frame (as a fast click or a touch tap gives) selects a frog and picks a
// pad in both gameplay scenes played on one device. The events go through SDL's
// own queue into the window loop, under the offscreen video driver.
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>
#include <gtest/gtest.h>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/front_end.h"
#include "scenes/register_all_scenes.h"

namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

void push_button(Uint32 type, engine::Vec2 at) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = static_cast<Sint32>(at.x);
    e.button.y = static_cast<Sint32>(at.y);
    e.button.clicks = 1;
    SDL_PushEvent(&e);
}

// Both halves of a click queued together: the window loop takes them in one frame.
void quick_click(engine::Vec2 at) {
    push_button(SDL_MOUSEBUTTONDOWN, at);
    push_button(SDL_MOUSEBUTTONUP, at);
}

void push_quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
}

// Plays the first move as a player would: the toss panel's Go, a quick click on
// the orange frog at (21, 18), then one on the island pad at (22, 18).
struct FirstMoveRobot : engine::Component {
    FrogControllerBase* fc = nullptr;
    engine::GameObject* frog = nullptr;
    std::function<int()> toss_value;  // read once the toss is made
    int toss = 0;
    bool selected = false, slid = false;
    int frames = 0, phase = 0, since = 0;

    engine::Vec2 screen_of(float x, float y) {
        return scene().main_camera()->world_to_screen({x, y}, engine().screen_size());
    }
    void update() override {
        ++frames;
        ++since;
        if (frames > 900) push_quit();  // never hang the test
        switch (phase) {
            case 0:
                if (frames < 3) return;
                toss = toss_value();
                for (const auto& o : scene().objects())
                    if (o->tag() == "orange" && o->position().x == 21 && o->position().y == 18) frog = o.get();
                if (!frog) {
                    push_quit();
                    phase = 4;
                    return;
                }
                // The toss panel's Go: its handlers, without waiting for the coin.
                if (auto* go = scene().find_any("OnGoButtonClick"))
                    for (auto& h : go->get_component<engine::UiButton>()->on_click) h();
                phase = 1, since = 0;
                return;
            case 1:
                if (since < 3) return;
                quick_click(screen_of(21, 18));
                phase = 2, since = 0;
                return;
            case 2:
                if (fc->selectedObject == frog && !selected) {
                    selected = true;
                    since = 0;
                } else if (selected && since >= 6) {
                    // A tenth of a second later, as a hand moves on to the pad.
                    quick_click(screen_of(22, 18));
                    phase = 3, since = 0;
                } else if (!selected && since > 60) {
                    push_quit();
                }
                return;
            case 3:
                if (frog->position().x > 21.05f) {
                    slid = true;
                    push_quit();
                    phase = 4;
                } else if (since > 60) {
                    push_quit();
                }
                return;
            default: return;
        }
    }
};

struct QuickClickWindow : ::testing::Test {
    // PADLARK_TEST_VIDEODRIVER=x11 under xvfb-run plays the same clicks in a real X window.
    ScopedEnv video{"SDL_VIDEODRIVER", std::getenv("PADLARK_TEST_VIDEODRIVER") ? std::getenv("PADLARK_TEST_VIDEODRIVER")
                                                                               : "offscreen"},
        render{"SDL_RENDER_DRIVER", "software"}, audio{"SDL_AUDIODRIVER", "dummy"};
    std::unique_ptr<engine::Engine> eng;

    void SetUp() override {
        engine::EngineOptions o;
        o.seed = 1;  // in both scenes player 1, at the mouse, wins the toss and holds orange
        eng = std::make_unique<engine::Engine>(o);  // a new game: its class-level fields start afresh
        menu::PlayModeSelectionClassFields::isAutoSave = false;
        scenes::register_all_scenes(*eng);
    }

    FirstMoveRobot& start(std::string_view scene_name) {
        eng->load_scene(scene_name);
        auto& robot = eng->scene().create_object("Robot").add_component<FirstMoveRobot>();
        robot.fc = eng->scene().find("Main Camera")->get_component<FrogControllerBase>();
        return robot;
    }
};

TEST_F(QuickClickWindow, SelectsAndSlidesInTheSameDeviceScene) {
    FirstMoveRobot& robot = start(SceneNames::SameDevice);
    ASSERT_NE(robot.fc, nullptr);
    robot.toss_value = [] { return VictoryDecisionMaker::coin_toss_val.get(); };
    ASSERT_EQ(sdl::run_window(*eng, {}), 0);
    ASSERT_EQ(robot.toss, 1) << "player 1 holds orange";
    ASSERT_NE(robot.frog, nullptr);
    EXPECT_TRUE(robot.selected) << "a click within one frame selects the frog";
    EXPECT_TRUE(robot.slid) << "and the next one on an empty pad beside it slides it there";
}

TEST_F(QuickClickWindow, SelectsAndSlidesInTheComputerScene) {
    FirstMoveRobot& robot = start(SceneNames::VersusComputer);
    ASSERT_NE(robot.fc, nullptr);
    robot.toss_value = [] { return VictoryDecisionMaker_AI::coin_toss_val.get(); };
    ASSERT_EQ(sdl::run_window(*eng, {}), 0);
    ASSERT_EQ(robot.toss, 1) << "the player at the mouse holds orange";
    ASSERT_NE(robot.frog, nullptr);
    EXPECT_TRUE(robot.selected) << "a click within one frame selects the frog";
    EXPECT_TRUE(robot.slid) << "and the next one on an empty pad beside it slides it there";
}

}  // namespace
