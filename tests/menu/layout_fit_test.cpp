// Every panel of the menu and of a gameplay scene laid out on the screens the
// game must serve: no widget leaves the screen, no text needs more room than
// its box at its own size, and the player columns stay clear of the board.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/game_constants.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/text_renderer.h"
#include "platform/sdl/ui_layout.h"
#include "scenes/register_all_scenes.h"
#include "tests/platform/sdl/render_fixture.h"

namespace {

// A screen in whole pixels; it is converted to float wherever the engine or the layout takes it.
struct Size {
    int w, h;
};
// Three shapes are covered: 16:9 (960x540, 1280x720, 1920x1080), 16:10 (1280x800, 2560x1600) and
// 4:3 (2048x1536). The 4:3 entry is the one that reaches the camera check at the end of the
// gameplay test.
const Size sizes[] = {{960, 540}, {1280, 720}, {1920, 1080}, {1280, 800}, {2048, 1536}, {2560, 1600}};

// The longest text each message line of the menu can show, and long names.
const std::pair<const char*, const char*> longest_texts[] = {
    {"popUpText", "Please fill the Username and Password"},
    {"popUptextLogInP2", "Please check entered Username/Password"},
    {"popUpSUText", "The requested parameters are invalid"},
    {"popUpFptext", "Please check your internet connection"},
    {"popUpCpText", "New password and confirm password does not match"},
    {"inviteText", "You can not play with same user"},
    {"warningText", "Online play is not available in this version yet"},
    {"usernameP1", "Bartholomew Frog"},
    {"usernameP2", "Player2 is not logged in"},
    {"signedInAs", "Signed in as Bartholomew Frog"},
};

// Goes down the whole subtree, because a child switched off by itself would stay hidden even under
// an active parent.
void activate_all(engine::GameObject& o) {
    o.set_active(true);
    for (auto* c : o.children()) activate_all(*c);
}

bool inside(const sdl::Rect& r, const sdl::Rect& screen) {
    // One pixel of tolerance at each edge absorbs rounding in the layout: on a 960 wide screen a
    // right edge at 961 passes and one at 962 fails.
    const float slack = 1.0f;
    return r.x >= screen.x - slack && r.y >= screen.y - slack && r.right() <= screen.right() + slack &&
           r.bottom() <= screen.bottom() + slack;
}

std::string where(const engine::GameObject& o, Size s) {
    std::string path = o.name();
    // Climbs to the root and puts each parent's name in front, which gives "root/panel/label at
    // 960x540" and tells widgets of the same name apart.
    for (auto* p = o.parent(); p; p = p->parent()) path = p->name() + "/" + path;
    return path + " at " + std::to_string(s.w) + "x" + std::to_string(s.h);
}

class LayoutFit : public ::testing::Test {
protected:
    // Must be declared before `text`: members are built in declaration order, and the text
    // renderer takes this surface's renderer.
    test_render::Surface surface{64, 64};
    sdl::TextRenderer text{surface.renderer};

    std::unique_ptr<engine::Engine> start(Size s, std::string_view scene) {
        engine::EngineOptions o;
        // A fixed seed keeps the laid out scene the same from run to run.
        o.seed = 3;
        o.screen_size = {static_cast<float>(s.w), static_cast<float>(s.h)};
        auto eng = std::make_unique<engine::Engine>(o);
        scenes::register_all_scenes(*eng);
        // The names are stored before the scene loads, so they are in place when its objects first
        // run.
        eng->prefs().set_text("Player1", "Bartholomew Frog");
        eng->prefs().set_text("Player2", "Gwendolyn Toad");
        eng->load_scene(scene);
        // Lets the scene's objects run before anything is measured.
        eng->run_frames(2, 20'000);
        return eng;
    }

    // Lays the scene out and checks every shown widget and text.
    void check(engine::Engine& eng, Size s, const std::string& what) {
        const sdl::UiLayout layout = sdl::layout_ui(eng.scene(), {static_cast<float>(s.w), static_cast<float>(s.h)});
        const sdl::Rect screen{0, 0, static_cast<float>(s.w), static_cast<float>(s.h)};
        for (const auto& node : layout.nodes) {
            const engine::GameObject& o = *node.object;
            // A node without a parent is a root of the layout, not a widget to be measured.
            if (node.parent < 0) continue;
            // Inside a scroll view the clip is the view; the view itself must be on screen.
            const bool scrolled = !(node.clip == screen);
            // Content of a scroll view may be longer than the screen, so its clip is tested
            // instead of its own rectangle. A clip equal to the whole screen means that no scroll
            // view narrows it.
            if (!inside(scrolled ? node.clip : node.rect, screen))
                ADD_FAILURE() << where(o, s) << " (" << what << ") leaves the screen: " << node.rect.x << ","
                              << node.rect.y << " " << node.rect.w << "x" << node.rect.h;
            const auto* t = o.get_component<engine::UiText>();
            if (!t || t->text.empty() || !t->enabled()) continue;
            // A player's name may be long: the plate shrinks it, down to the painter's 60 %.
            const bool name_plate = o.name() == "player1name" || o.name() == "player2name";
            // The size in whole screen pixels: a font size of 20 at scale 1.5 gives 30, or 18 for
            // a name plate, which is measured at its smallest.
            const int px = static_cast<int>(std::lround(t->font_size * node.pixel_scale * (name_plate ? 0.6f : 1.0f)));
            const auto img = text.render(t->text, px, t->bold, static_cast<int>(node.rect.w), sdl::TextAlign::left);
            // The box may be exceeded slightly, by 2 % in width and 8 % in height plus one pixel
            // each. For a box 30 high the limit is 33.4, so an image 33 high passes and one 34
            // high is reported.
            if (img.w > node.rect.w * 1.02f + 1 || img.h > node.rect.h * 1.08f + 1)
                ADD_FAILURE() << where(o, s) << " (" << what << "): \"" << t->text.substr(0, 40) << "\" needs " << img.w
                              << "x" << img.h << " in " << node.rect.w << "x" << node.rect.h;
        }
    }
};

}  // namespace

TEST_F(LayoutFit, EveryMenuPanelFitsEveryScreen) {
    // Fit is judged by rendered text, so without the font there is nothing to measure and the test
    // is skipped.
    if (!text.available()) GTEST_SKIP() << "no DejaVu Sans font";
    const char* panels[] = {"ModeSelectionPanel", "LoginPanel", "SignUpPanel", "forgotPassPanel",
                            "ChangePasswordPanel", "PAPSD_Start_Panel", "LogInPanel_player2", "SaveLoadPanel",
                            "NotePanel", "SelectGamePrefpanel", "InvitePlayerPanel", "InviteNotificationPanel",
                            "TournamentNotAvailablePanel", "WarningPanel", "InstructionPanel", "Loading",
                            "SplashScreen"};
    for (Size s : sizes) {
        auto eng = start(s, SceneNames::PlayingMode);
        // Replaces the texts once for each screen size; the engine is then reused for all panels,
        // so the long texts stay in place. A name not found in the scene is passed over.
        for (const auto& [name, value] : longest_texts)
            if (auto* o = eng->scene().find_any(name)) o->get_component<engine::UiText>()->text = value;
        for (const char* panel : panels) {
            // One panel at a time over the home screen, with every widget it may show.
            for (const char* other : panels) eng->scene().find_any(other)->set_active(false);
            eng->scene().find_any("ModeSelectionPanel")->set_active(true);
            auto* p = eng->scene().find_any(panel);
            ASSERT_NE(p, nullptr) << panel;
            // Also shows widgets that normally take turns, so each of them is measured in a single
            // pass.
            activate_all(*p);
            check(*eng, s, panel);
        }
    }
}

TEST_F(LayoutFit, GameplayColumnsStayBesideTheBoardOnEveryScreen) {
    if (!text.available()) GTEST_SKIP() << "no DejaVu Sans font";
    for (Size s : sizes) {
        for (std::string_view scene : {SceneNames::SameDevice, SceneNames::VersusComputer}) {
            auto eng = start(s, scene);
            check(*eng, s, std::string(scene));
            const engine::Vec2 screen{static_cast<float>(s.w), static_cast<float>(s.h)};
            const auto* cam = eng->scene().main_camera();
            // Opposite corners of the board in world units, 8 by 8. World y grows upwards and
            // screen y downwards, so y 20.5 gives the top edge and 12.5 the bottom, and the
            // rectangle gets a positive height.
            const engine::Vec2 a = cam->world_to_screen({19.5f, 20.5f}, screen), b = cam->world_to_screen({27.5f, 12.5f}, screen);
            const sdl::Rect board{a.x, a.y, b.x - a.x, b.y - a.y};
            const sdl::UiLayout layout = sdl::layout_ui(eng->scene(), screen);
            for (const auto& node : layout.nodes) {
                // The search starts at the node itself and climbs, so a widget counts at any depth
                // below a player column.
                bool in_column = false;
                for (auto* p = node.object; p; p = p->parent())
                    in_column = in_column || p->name() == "Player1Column" || p->name() == "Player2Column";
                // Objects with "Column" in their name are left out: the containers may reach over
                // the board as long as the widgets in them do not.
                if (in_column && node.object->name().find("Column") == std::string::npos &&
                    !sdl::intersect(node.rect, board).empty())
                    ADD_FAILURE() << where(*node.object, s) << " overlaps the board in " << scene;
            }
            // Compares the ratio in whole numbers: 2048 * 3 and 1536 * 4 are both 6144. None of
            // the other sizes matches, so the camera's size is checked on that screen alone.
            if (s.w * 3 == s.h * 4) EXPECT_FLOAT_EQ(cam->ortho_size, 4.2f) << s.w << "x" << s.h;
        }
    }
}
