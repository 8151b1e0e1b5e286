// The headless script: commands drive the engine; a bad line stops the run
// with its line number and a message that says what is wrong.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "engine_fixture.h"
#include "platform/engine/camera.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/ui_widgets.h"

using namespace engine;
using engine_test::EngineFixture;

namespace {

// Notes where in the world each primary press landed. The input holds screen positions, so the
// point goes back through the main camera, which makes it comparable with the numbers a script
// gives to tap. The scene must have a main camera, as the pointer is used as it comes.
struct PressLog : Component {
    std::vector<Vec2> presses;
    void fixed_update() override {
        if (engine().input().primary_went_down()) {
            const auto* cam = scene().main_camera();
            presses.push_back(cam->screen_to_world(engine().input().pointer_position(), engine().screen_size()));
        }
    }
};

// Joins the shared engine with a small scene named Board. SetUp only registers the scene, so a
// test's script has to say "scene Board" before it can reach the button, the input field or the
// press log.
struct ScriptTest : ::testing::Test, EngineFixture {
    int clicks = 0;
    // Set by the scene's builder and so null until Board is loaded. It points into the loaded
    // scene, and each further load of Board replaces it.
    PressLog* presses = nullptr;
    std::ostringstream out;
    void SetUp() override {
        engine.register_scene("Board", [this](Scene& s) {
            auto& cam = s.create_object("Main Camera");
            cam.set_tag("MainCamera");
            // The camera is off the origin on purpose for the arithmetic: a tap at 21 18 lies at
            // (-2.5, +1.5) from it, so a conversion that forgets the camera's position gives a
            // different point.
            cam.set_position({23.5f, 16.5f, -10});
            cam.add_component<Camera>();
            presses = &cam.add_component<PressLog>();
            s.create_object("On_Go_ButtonClickP1").add_component<UiButton>().on_click.push_back([this] { ++clicks; });
            s.create_object("NameInput").add_component<UiInputField>();
        });
    }
    // Makes a new runner for each text but keeps the one engine: the loaded scene, the preferences
    // and the time scale carry over to the next call, while line numbers begin at 1 again. What
    // dump writes is appended to out.
    ScriptResult run(const std::string& text) {
        ScriptOptions o;
        o.out = &out;
        ScriptRunner runner(engine, o);
        std::istringstream in(text);
        return runner.run(in);
    }
};

TEST_F(ScriptTest, CommandsDriveTheSceneAndDumpShowsTheResult) {
    const auto r = run(
        "# a comment line\n"
        "scene Board\n"
        "pref set Player1 text Ann Lee\n"
        "pref set SoundVal int 0\n"
        "tap 21 18   # a frog\n"
        "click On_Go_ButtonClickP1\n"
        "type NameInput hello world\n"
        "wait 0.5\n"
        "dump\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(clicks, 1);
    // Exactly one entry: the tap is seen as going down in a single fixed step, although the wait
    // after it runs many more.
    ASSERT_EQ(presses->presses.size(), 1u);
    // A tolerance is needed because the point goes from world to screen and back in floating
    // point.
    EXPECT_NEAR(presses->presses[0].x, 21, 1e-3);
    EXPECT_NEAR(presses->presses[0].y, 18, 1e-3);
    EXPECT_EQ(engine.prefs().get_text("Player1", ""), "Ann Lee");
    const auto dump = nlohmann::json::parse(out.str());
    EXPECT_EQ(dump["scene"], "Board");
    EXPECT_EQ(dump["preferences"]["SoundVal"], 0);
    // Stays false when no object of that name is in the dump, so a missing object fails the test
    // just as a wrong text does.
    bool found_input = false;
    for (const auto& o : dump["objects"])
        if (o["name"] == "NameInput") found_input = o["input"]["text"] == "hello world";
    EXPECT_TRUE(found_input);
}

// Texts in the dump come from players and files; bytes that are not UTF-8
// once made writing the dump throw and end the program.
TEST_F(ScriptTest, ADumpOfTextsThatAreNotUtf8StillWritesValidJson) {
    const auto r = run(
        "scene Board\n"
        "pref set Player1 text Ann\xff\n"
        "type NameInput caf\xc3 \xe9t\xe9\n"
        "dump\n");
    ASSERT_TRUE(r.ok) << r.message;
    // The last argument turns exceptions off: malformed output gives a discarded value, and the
    // next check can print the text that failed.
    const auto dump = nlohmann::json::parse(out.str(), nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << out.str();
    // The byte ff can't occur in UTF-8. The dump puts the replacement character U+FFFD, bytes ef
    // bf bd, in its place and keeps the rest.
    EXPECT_EQ(dump["preferences"]["Player1"], "Ann\xef\xbf\xbd");
    bool found_input = false;
    // Three bad bytes give three replacements: c3 wants a continuation byte but meets a space, the
    // first e9 meets a "t", and the last e9 meets the end. The space and the "t" themselves
    // survive.
    for (const auto& o : dump["objects"])
        if (o["name"] == "NameInput") found_input = o["input"]["text"] == "caf\xef\xbf\xbd \xef\xbf\xbdt\xef\xbf\xbd";
    EXPECT_TRUE(found_input);
}

TEST_F(ScriptTest, ABadLineStopsTheRunWithItsNumberAndACause) {
    struct Case {
        const char* script;
        int line;
        // A part of the message, not the whole of it.
        const char* says;
    };
    // Range cases sit just past a limit (86401 seconds, 10000001 frames, 2147483648 for an int) or
    // far beyond it. 1e39 is too large for a float but fits a double, so tap reports its range;
    // 1e400 fits neither, so move reports that it lacks two numbers.
    const Case cases[] = {
        {"scene Board\n\njump 1 2\n", 3, "unknown command \"jump\""},
        {"scene Nowhere\n", 1, "unknown scene \"Nowhere\""},
        {"scene Board\ntap 1\n", 2, "two numbers"},
        {"scene Board\nclick Missing\n", 2, "no active button or toggle named \"Missing\""},
        {"scene Board\npref set SoundVal int loud\n", 2, "whole number"},
        {"scene Board\nwait -1\n", 2, "seconds"},
        {"scene Board\ntype Nothing x\n", 2, "no active input field"},
        // Numbers beyond what a game needs would overflow the clock or an int.
        {"scene Board\nwait 1e39\n", 2, "seconds from 0 to 86400"},
        {"scene Board\nwait 86401\n", 2, "seconds from 0 to 86400"},
        {"scene Board\nwait nan\n", 2, "seconds"},
        {"scene Board\nwait inf\n", 2, "seconds"},
        {"scene Board\nrealtime 1e39\n", 2, "seconds from 0 to 86400"},
        {"scene Board\nawait 5\n", 2, "await needs a number of seconds from 0 to 86400 and the NAME of an object"},
        {"scene Board\nawait soon On_Go_ButtonClickP1\n", 2, "await needs a number of seconds"},
        {"scene Board\nawait 0.05 Missing\n", 2, "nothing named \"Missing\" was shown in scene \"Board\" within 0.05 s"},
        {"scene Board\nawait 0.05 pref NeverSet\n", 2, "the preference \"NeverSet\" was not set within 0.05 s"},
        {"scene Board\nawait 1 pref\n", 2, "await S pref needs one KEY"},
        {"scene Board\nsteps 99999999999\n", 2, "whole number from 0 to 10000000"},
        {"scene Board\nframes 10000001\n", 2, "whole number from 0 to 10000000"},
        {"scene Board\nsteps 1e3\n", 2, "whole number"},
        {"scene Board\ntap 1e39 2\n", 2, "within 1000000"},
        {"scene Board\npress 3 -2000000\n", 2, "within 1000000"},
        {"scene Board\nmove 1e400 2\n", 2, "two numbers"},
        {"scene Board\npref set SoundVal int 2147483648\n", 2, "whole number from -2147483648 to 2147483647"},
        {"scene Board\npref set SoundVal int -99999999999\n", 2, "whole number from"},
    };
    // All cases share one engine, but each script begins with its own scene command, so none leans
    // on what the case before it left loaded.
    for (const auto& c : cases) {
        const auto r = run(c.script);
        EXPECT_FALSE(r.ok) << c.script;
        EXPECT_EQ(r.line, c.line) << c.script;
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        EXPECT_EQ(r.message.rfind("line " + std::to_string(c.line) + ":", 0), 0u) << r.message;
    }
}

TEST_F(ScriptTest, NumbersAtTheEdgesOfTheirRangesAreTaken) {
    const auto r = run("scene Board\npref set Big int 2147483647\npref set Small int -2147483648\n"
                       "steps 0\nwait 0\ntap 1000000 -1000000\n");
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(engine.prefs().get_int("Big", 0), 2147483647);
    // Written as a subtraction because 2147483648 doesn't fit an int, so negating it would not be
    // an int expression.
    EXPECT_EQ(engine.prefs().get_int("Small", 0), -2147483647 - 1);
}

TEST_F(ScriptTest, PointerCommandsNeedALoadedScene) {
    const auto r = run("tap 1 2\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("no scene is loaded"), std::string::npos) << r.message;
}

// Steps count fixed updates, and at scale 0 game time stands still, so none would ever come due.
// The scale set between the two runs still holds in the second because both use the same engine.
TEST_F(ScriptTest, StepsRefuseToHangWhileTheTimeScaleIsZero) {
    run("scene Board\n");
    engine.time().set_time_scale(0);
    const auto r = run("steps 3\n");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("time scale is 0"), std::string::npos);
}

// A reply from another thread shows a panel some time later: await runs
// frames until its button is shown, and no longer, so the click after it lands.
TEST_F(ScriptTest, AwaitRunsFramesUntilAReplyShowsTheButton) {
    ASSERT_TRUE(run("scene Board\n").ok);
    GameObject& panel = engine.scene().create_object("ReplyPanel");
    // The button is a child of this panel, so it isn't shown until the panel becomes active.
    panel.set_active(false);
    engine.scene().create_object("OnReplyButtonClick", &panel).add_component<UiButton>().on_click.push_back([this] { ++clicks; });
    // The thread never touches the scene itself. It posts the change to the main thread's queue,
    // which is worked off by the frames that await runs.
    std::thread network([this, &panel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        engine.main_thread().post([&panel] { panel.set_active(true); });
    });
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = run("await 60 OnReplyButtonClick\nclick OnReplyButtonClick\n");
    const auto waited = std::chrono::steady_clock::now() - t0;
    network.join();
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(waited, std::chrono::milliseconds(200));
    // Half of the 60 seconds allowed: a run that used up its whole limit fails here, while a slow
    // machine still has ample room.
    EXPECT_LT(waited, std::chrono::seconds(30)) << "await ends once the button is there";

    std::thread reader([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        engine.main_thread().post([this] { engine.prefs().set_int("lifesleftp2", 10); });
    });
    // With the word pref, await watches for a preference key to be set instead of an object to be
    // shown.
    const auto r2 = run("await 60 pref lifesleftp2\n");
    reader.join();
    ASSERT_TRUE(r2.ok) << r2.message;
    EXPECT_EQ(engine.prefs().get_int("lifesleftp2", 0), 10) << "a preference set by a reply";

    const auto at_once = std::chrono::steady_clock::now();
    ASSERT_TRUE(run("await 60 On_Go_ButtonClickP1\n").ok);
    EXPECT_LT(std::chrono::steady_clock::now() - at_once, std::chrono::seconds(30)) << "a button already there is not waited for";
}

TEST_F(ScriptTest, QuitEndsTheScriptEarly) {
    // The click on a missing button would fail the run, so an ok result shows that nothing after
    // quit was carried out.
    const auto r = run("scene Board\nquit\nclick Missing\n");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.quit);
}

}  // namespace
