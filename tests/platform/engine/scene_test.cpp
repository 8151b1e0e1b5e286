// Scenes and objects: lifecycle order, lookups, templates, loads at once and
// in the background.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine_fixture.h"
#include "platform/engine/game_object.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/ui_widgets.h"

#include <sstream>

using namespace engine;
using engine_test::EngineFixture;

namespace {

// Where the hooks write, or null when no test is listening.
std::vector<std::string>* g_log = nullptr;
void note(std::string what) {
    if (g_log) g_log->push_back(std::move(what));  // the fixture's engine outlives TearDown
}

// Logs each lifecycle call as "id.hook", so one list shows the order across several objects.
struct Hooks : Component {
    std::string id;
    int value = 0;  // set by the builder after add_component: awake must see it
    void awake() override { note(id + ".awake(" + std::to_string(value) + ")"); }
    void on_enable() override { note(id + ".enable"); }
    void start() override { note(id + ".start"); }
    void fixed_update() override { note(id + ".fixed"); }
    void update() override { note(id + ".update"); }
    void on_disable() override { note(id + ".disable"); }
    void on_destroy() override { note(id + ".destroy"); }
};

// Members are destroyed before base classes, so log is gone by the time EngineFixture tears down
// its engine. Clearing g_log in TearDown keeps the hooks of that last teardown from writing to it.
struct SceneTest : ::testing::Test, EngineFixture {
    std::vector<std::string> log;
    void SetUp() override { g_log = &log; }
    void TearDown() override { g_log = nullptr; }
};

TEST_F(SceneTest, LifecycleHooksRunInOrderAroundTheFirstPhysicsStep) {
    load("A", [](Scene& s) {
        auto& h = s.create_object("a").add_component<Hooks>();
        h.id = "a";
        h.value = 7;
    });
    // Awake and enable run during the load, before any frame. The 7 shows that awake waited for
    // the builder to finish.
    EXPECT_EQ(log, (std::vector<std::string>{"a.awake(7)", "a.enable"}));
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a.awake(7)", "a.enable", "a.start", "a.fixed", "a.update"}));
    log.clear();
    // The disable hook runs inside this call, not at the next frame.
    engine.scene().find("a")->set_active(false);
    EXPECT_EQ(log, (std::vector<std::string>{"a.disable"}));
    frames(1);
    EXPECT_EQ(log.size(), 1u);  // no updates while inactive
    // find skips inactive objects, so find_any is needed to reach this one. Its enable entry is
    // then cleared, and the object must be active again for the load to log a.disable.
    engine.scene().find_any("a")->set_active(true);
    log.clear();
    load("B", [](Scene&) {});
    EXPECT_EQ(log, (std::vector<std::string>{"a.disable", "a.destroy"}));
}

// A component with no update of its own.
struct Quiet : Component {};

TEST_F(SceneTest, UpdatesKeepCreationOrderWhenComponentsArriveLaterOrHaveNothingToDo) {
    GameObject* first = nullptr;
    load("A", [&](Scene& s) {
        first = &s.create_object("first");
        first->add_component<Quiet>();
        s.create_object("second").add_component<Hooks>().id = "b";
    });
    frames(2);  // the quiet component has been seen to do nothing
    log.clear();
    // Inside a build, awake is held back until end_build, so the id set after add_component is
    // already there when the hooks log it.
    engine.scene().begin_build();
    first->add_component<Hooks>().id = "a";  // older object, newer component
    engine.scene().end_build();
    frames(1);
    // a runs before b because order follows the creation of the objects, not of the components.
    // Physics finishes for both before either gets update, and b is not started a second time.
    EXPECT_EQ(log, (std::vector<std::string>{"a.awake(0)", "a.enable", "a.start", "a.fixed", "b.fixed", "a.update",
                                             "b.update"}));
    log.clear();
    engine.scene().destroy(*first);
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a.disable", "a.destroy", "b.fixed", "b.update"}));
}

TEST_F(SceneTest, ObjectsMadeFromATemplateAwakeOnceTheTemplateIsDone) {
    Prefab frog{"frog", [](GameObject& o) {
                    o.set_tag("orange");
                    auto& h = o.add_component<Hooks>();
                    h.id = "f";
                    h.value = 3;
                }};
    // The 3 in the logged awake shows that the template function had finished before awake ran.
    load("A", [&](Scene& s) { s.instantiate(frog, {20, 13, 0}); });
    GameObject* f = engine.scene().find_with_tag("orange");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->position(), (Vec3{20, 13, 0}));
    EXPECT_EQ(log.front(), "f.awake(3)");
}

// Components of inactive objects sleep while others come and go; each wakes
// as soon as its object becomes active, by its own switch, a parent's, or a
// move out from under an inactive parent (seen at the next awake check).
TEST_F(SceneTest, SleepingComponentsWakeWhenTheirObjectBecomesActiveAfterOthersCameAndWent) {
    GameObject *hidden = nullptr, *parent = nullptr, *child = nullptr, *doomed = nullptr;
    load("A", [&](Scene& s) {
        hidden = &s.create_object("hidden");
        // Switched off before the component is added, so its awake is put off.
        hidden->set_active(false);
        hidden->add_component<Hooks>().id = "h";
        parent = &s.create_object("parent");
        parent->set_active(false);
        child = &s.create_object("child", parent);
        child->add_component<Hooks>().id = "c";
        doomed = &s.create_object("doomed");
        doomed->set_active(false);
        doomed->add_component<Hooks>().id = "d";
    });
    EXPECT_TRUE(log.empty());
    // Brings in three active objects, which forces awake checks and shifts the queue in which the
    // sleeping components wait. The prefix is captured by value so the template does not depend on
    // the argument's lifetime.
    auto add_others = [&](const std::string& prefix) {
        Prefab other{"other", [prefix](GameObject& o) { o.add_component<Hooks>().id = prefix; }};
        for (int i = 0; i < 3; ++i) engine.scene().instantiate(other, {});
    };
    add_others("x");
    EXPECT_EQ(std::count(log.begin(), log.end(), "x.awake(0)"), 3);
    // Destroyed without ever having been awake, so its entry has to leave the queue without its
    // hooks running.
    engine.scene().destroy(*doomed);
    frames(1);  // the destroyed object is freed from the waiting queue
    add_others("y");
    log.clear();
    hidden->set_active(true);
    // An exact match: only the object just switched on wakes, inside the call, while the others
    // stay asleep.
    EXPECT_EQ(log, (std::vector<std::string>{"h.awake(0)", "h.enable"}));
    add_others("z");
    log.clear();
    // The child's own switch was never off; only the parent kept it asleep. Moving it out wakes
    // nothing by itself, so the next batch supplies the check.
    child->set_parent(nullptr);
    add_others("w");  // the next check wakes the moved child before the newcomers
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "c.awake(0)");
    EXPECT_NE(std::find(log.begin(), log.end(), "c.enable"), log.end());
    log.clear();
    // Joins the queue late, under a parent that is still inactive, and must wake when that parent
    // is switched on.
    auto& second = engine.scene().create_object("second", parent);
    second.add_component<Hooks>().id = "s";
    add_others("v");
    parent->set_active(true);
    EXPECT_NE(std::find(log.begin(), log.end(), "s.awake(0)"), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "d.awake(0)"), log.end());
}

TEST_F(SceneTest, FindByTagReturnsActiveObjectsInCreationOrder) {
    load("A", [](Scene& s) {
        // Even numbers are orange, so f0, f2 and f4 carry the tag; hiding f2 leaves f0 and f4.
        for (int i = 0; i < 5; ++i) s.create_object("f" + std::to_string(i)).set_tag(i % 2 ? "green" : "orange");
        s.find("f2")->set_active(false);
    });
    std::vector<std::string> names;
    for (auto* o : engine.scene().find_all_with_tag("orange")) names.push_back(o->name());
    EXPECT_EQ(names, (std::vector<std::string>{"f0", "f4"}));
    EXPECT_EQ(engine.scene().find("f2"), nullptr);
    EXPECT_NE(engine.scene().find_any("f2"), nullptr);
}

TEST_F(SceneTest, ChildrenFollowTheirParentAndAreHiddenWithIt) {
    load("A", [](Scene& s) {
        GameObject& panel = s.create_object("panel");
        panel.set_position({10, 10, 0});
        GameObject& text = s.create_object("text", &panel);
        text.set_local_position({1, 2, 0});
        panel.set_active(false);
    });
    GameObject* text = engine.scene().find_any("text");
    // The parent's position is added to the local one: 10 + 1 and 10 + 2. It holds even though the
    // panel is hidden.
    EXPECT_EQ(text->position(), (Vec3{11, 12, 0}));
    // The text was never switched off itself; it is inactive because its parent is.
    EXPECT_FALSE(text->active_in_hierarchy());
}

TEST_F(SceneTest, DestroyedObjectsVanishFromLookupsAtOnceAndStaleIdsResolveToNothing) {
    load("A", [](Scene& s) { s.create_object("x").set_tag("t"); });
    GameObject* x = engine.scene().find("x");
    // Copied now because x must not be read once the object has been freed.
    const ObjectId id = x->id();
    EXPECT_EQ(engine.scene().get(id), x);
    engine.scene().destroy(*x);
    EXPECT_EQ(engine.scene().find_with_tag("t"), nullptr);
    // Lookups drop the object at once, but it is freed during a frame, and after that its id must
    // resolve to nothing.
    frames(1);
    EXPECT_EQ(engine.scene().get(id), nullptr);
    // Rebuilds the scene with a new x, which the old id must not reach.
    engine.reload_scene();
    EXPECT_EQ(engine.scene().get(id), nullptr);  // same index, new scene generation
}

// What a component may keep the objects it looked up by: it moves when an
// object comes or goes, and only then.
TEST_F(SceneTest, TheObjectsVersionMovesWhenAnObjectIsMadeOrFreedAndOnlyThen) {
    load("A", [](Scene& s) { s.create_object("x"); });
    Scene& scene = engine.scene();
    const auto at_start = scene.objects_version();
    frames(3);
    scene.find("x")->set_position({1, 2, 0});
    scene.find("x")->set_active(false);
    EXPECT_EQ(scene.objects_version(), at_start) << "frames, moves and hiding are no change of the objects";
    GameObject& y = scene.create_object("y");
    const auto after_make = scene.objects_version();
    EXPECT_NE(after_make, at_start);
    scene.destroy(y);
    // The version moves for the freeing, which needs this frame after destroy.
    frames(1);
    EXPECT_NE(scene.objects_version(), after_make) << "freed";
}

TEST_F(SceneTest, BackgroundLoadTakesEffectAfterTheCurrentFrame) {
    engine.register_scene("B", [](Scene& s) { s.create_object("b"); });
    load("A", [](Scene& s) {
        auto& h = s.create_object("a").add_component<Hooks>();
        h.id = "a";
    });
    engine.load_scene_async("B");
    // The call only requests the load; the current scene stays in place until a frame has run.
    EXPECT_EQ(engine.scene_name(), "A");
    frames(1);
    EXPECT_EQ(engine.scene_name(), "B");
    // The old scene still ran its whole frame.
    EXPECT_NE(std::find(log.begin(), log.end(), "a.update"), log.end());
}

// Asks for a new scene from within one of the old scene's own callbacks. The component has to stay
// alive until that callback returns, because it still logs afterwards.
struct LoadsFromFixedUpdate : Component {
    void fixed_update() override {
        engine().load_scene("B");
        note("after load call");  // still safe: the old scene goes when we return
    }
};

TEST_F(SceneTest, ALoadAtOnceFromInsideAFrameStopsTheOldSceneWhenTheCallbackReturns) {
    engine.register_scene("B", [](Scene& s) { s.create_object("b"); });
    load("A", [](Scene& s) {
        s.create_object("loader").add_component<LoadsFromFixedUpdate>();
        auto& h = s.create_object("later").add_component<Hooks>();
        h.id = "later";
    });
    log.clear();
    frames(1);
    EXPECT_EQ(engine.scene_name(), "B");
    // "later" was started before physics began, but its fixed and update hooks are missing: the
    // old scene stops right after the loader's callback. It still gets its disable and destroy.
    EXPECT_EQ(log, (std::vector<std::string>{"later.start", "after load call", "later.disable", "later.destroy"}));
}

TEST_F(SceneTest, AButtonThatLoadsASceneFinishesItsHandlersFirst) {
    engine.register_scene("B", [](Scene& s) { s.create_object("b"); });
    UiButton* button = nullptr;
    int handled = 0;
    load("A", [&](Scene& s) {
        button = &s.create_object("On_Go").add_component<UiButton>();
        // The first handler asks for the load while the button is still going through its list.
        // Destroying the old scene there would take the button and the second handler with it.
        button->on_click.push_back([&] { engine.load_scene("B"); });
        button->on_click.push_back([&] { ++handled; });
    });
    EXPECT_TRUE(button->click());
    EXPECT_EQ(handled, 1);
    // No frame is run here, so the load takes effect before click returns. The button belongs to
    // the old scene and is not touched again.
    EXPECT_EQ(engine.scene_name(), "B");
}

TEST_F(SceneTest, ButtonsThatCannotBeClickedDoNothing) {
    UiButton* button = nullptr;
    int clicks = 0;
    load("A", [&](Scene& s) {
        button = &s.create_object("b").add_component<UiButton>();
        button->on_click.push_back([&] { ++clicks; });
    });
    button->interactable = false;
    EXPECT_FALSE(button->click());
    // Restored so that the second refusal can come only from the inactive object.
    button->interactable = true;
    button->game_object().set_active(false);
    EXPECT_FALSE(button->click());
    EXPECT_EQ(clicks, 0);
}

}  // namespace

namespace {

TEST_F(SceneTest, AnInputFieldLimitCountsCharactersAndNeverSplitsOne) {
    UiInputField* field = nullptr;
    load("A", [&](Scene& s) {
        field = &s.create_object("NameInput").add_component<UiInputField>();
        field->character_limit = 4;
    });
    field->set_text("Zoë Åberg");  // multi-byte letters inside the limit
    // Four characters but five bytes, as ë takes two; a limit counted in bytes would have dropped
    // the space.
    EXPECT_EQ(field->text, "Zoë ");
    field->set_text("ÅÅÅÅÅ");
    // Each Å takes two bytes, so the four kept letters are eight bytes long.
    EXPECT_EQ(field->text, "ÅÅÅÅ");
}

TEST_F(SceneTest, AQuitRequestEndsAScriptAfterItsLine) {
    load("A", [](Scene& s) {
        s.create_object("QuitButton").add_component<UiButton>().on_click.push_back(
            [] { engine::Engine::current().request_quit(); });
    });
    ScriptRunner runner(engine, {});
    std::istringstream script("click QuitButton\nclick Missing\n");
    const auto r = runner.run(script);
    EXPECT_TRUE(r.ok) << r.message;
    // Quitting is reported apart from success: the script ended early, yet ok stays true.
    EXPECT_TRUE(r.quit);
    EXPECT_EQ(r.line, 1);
}

}  // namespace
