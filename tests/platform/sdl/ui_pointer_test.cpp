// Presses, clicks, focus and typing as the UI routes them before the game sees them.
#include <gtest/gtest.h>

#include "platform/engine/engine.h"
#include "platform/engine/input.h"
#include "platform/engine/ui_widgets.h"
#include "platform/sdl/ui_hit_test.h"
#include "platform/sdl/ui_layout.h"
#include "platform/sdl/ui_painter.h"
#include "platform/sdl/ui_pointer.h"

namespace {

using engine::Vec2;

// At 1280x720 (scale 1): a Go button at the left, a dimmed button under it, a
// decorative name plate, and a modal card (image with a button, a text field, a
// password field and a toggle) in the middle. The rest of the screen is the board.
struct Fixture {
    engine::Engine e;
    // The pointer is handed this object's address, so it is declared before the pointer and
    // destroyed after it. The engine comes first of all because the pointer is constructed from
    // it.
    sdl::UiLayout layout;
    sdl::UiPointer pointer{e};
    int go_clicks = 0, dim_clicks = 0, ok_clicks = 0;
    std::string typed;

    // Screen points with y downwards. Each follows from the placements below: the OK button is 30
    // above the bottom of a card that spans 210 to 510, so its centre is at y 480.
    static constexpr Vec2 go{130, 360}, dim{130, 460}, plate{130, 200}, board{1000, 650}, card_body{640, 250},
        ok{640, 480}, name_field{640, 300}, pass_field{640, 360}, toggle{520, 230}, go_icon{60, 360};

    Fixture(bool with_card = true) {
        e.register_scene("Ui", [this, with_card](engine::Scene& s) {
            auto& canvas = s.create_object("Canvas");
            canvas.add_component<engine::Canvas>();
            // Creates a child placed by anchor, centre and size, and returns it so that the caller
            // can add the widget. Positive y offsets move a box up, so -100 puts the dimmed button
            // below the Go button.
            auto box = [&](const char* name, engine::GameObject& parent, Vec2 anchor, Vec2 centre, Vec2 size) -> engine::GameObject& {
                auto& o = s.create_object(name, &parent);
                o.add_component<engine::RectTransform>().place(anchor, centre, size);
                return o;
            };
            auto& go_obj = box("goButtonP1", canvas, {0, 0.5f}, {130, 0}, {180, 60});
            go_obj.add_component<engine::UiImage>();
            // The callbacks capture this, so the fixture has to stay where it was built for as
            // long as the engine lives.
            go_obj.add_component<engine::UiButton>().on_click.push_back([this] { ++go_clicks; });
            auto& go_text = s.create_object("goText", &go_obj);
            // The text covers the whole button and is therefore the topmost node under a click on
            // it, which a later test relies on.
            go_text.add_component<engine::RectTransform>().stretch();
            go_text.add_component<engine::UiText>().text = "GO";

            auto& dim_obj = box("goButtonP2", canvas, {0, 0.5f}, {130, -100}, {180, 60});
            dim_obj.add_component<engine::UiImage>();
            auto& dim_button = dim_obj.add_component<engine::UiButton>();
            dim_button.interactable = false;
            // The listener is attached although the button is disabled; a click that got through
            // would be counted.
            dim_button.on_click.push_back([this] { ++dim_clicks; });

            box("P1NameBg", canvas, {0, 0.5f}, {130, 160}, {236, 55}).add_component<engine::UiImage>();
            // An icon drawn over the Go button's left end, as a sibling after it.
            box("goIcon", canvas, {0, 0.5f}, {60, 0}, {40, 40}).add_component<engine::UiImage>();

            if (!with_card) return;
            auto& card = box("card", canvas, {0.5f, 0.5f}, {0, 0}, {400, 300});
            card.add_component<engine::UiImage>();
            auto& ok_obj = box("okButton", card, {0.5f, 0}, {0, 30}, {160, 50});
            ok_obj.add_component<engine::UiImage>();
            ok_obj.add_component<engine::UiButton>().on_click.push_back([this] { ++ok_clicks; });
            auto& name = box("nameField", card, {0.5f, 0.5f}, {0, 60}, {300, 40});
            auto& nf = name.add_component<engine::UiInputField>();
            nf.character_limit = 6;
            nf.on_value_changed.push_back([this](const std::string& v) { typed = v; });
            box("passField", card, {0.5f, 0.5f}, {0, 0}, {300, 40}).add_component<engine::UiInputField>().password = true;
            // The offset of 130 above the card's centre puts the toggle at y 360 - 130 = 230, in
            // the card's top-left corner and clear of the card_body point.
            box("toggle", card, {0.5f, 0.5f}, {-120, 160 - 30}, {40, 40}).add_component<engine::UiToggle>();
        });
        e.load_scene("Ui");
        relayout();
    }
    // Must be called after the scene changes what is shown, since a layout is a snapshot. It is
    // rebuilt in place, then handed over again.
    void relayout() {
        layout = sdl::layout_ui(e.scene(), {1280, 720});
        pointer.set_layout(&layout);
    }
    // What the game's next physics step would see of the primary pointer.
    std::pair<bool, bool> world_edges() {
        e.input().begin_physics_step();
        std::pair<bool, bool> edges{e.input().primary_went_down(), e.input().primary_went_up()};
        e.input().end_physics_step();
        return edges;
    }
    // Also runs a whole step, so it answers whether the key went down since the step before.
    bool key_seen(const char* name) {
        e.input().begin_physics_step();
        const bool seen = e.input().key_went_down(name);
        e.input().end_physics_step();
        return seen;
    }
    // The named object must be in the current scene and carry an input field, because both lookups
    // are dereferenced at once.
    engine::UiInputField& field(const char* name) { return *e.scene().find(name)->get_component<engine::UiInputField>(); }
    void click(Vec2 p) {
        pointer.press(p);
        pointer.release(p);
    }
};

// Press and release have to go to the same side. A release sent to the game without its press, or
// the reverse, would leave the board with half a gesture.
TEST(UiPointer, PressOverUiIsKeptFromTheGameAndBoardPressesReachIt) {
    struct Case {
        const char* what;
        Vec2 at;
        bool world_sees;
    } cases[] = {
        {"a button", Fixture::go, false},
        {"a dimmed button", Fixture::dim, false},
        {"the card of a panel", Fixture::card_body, false},
        {"an input field", Fixture::name_field, false},
        {"the board", Fixture::board, true},
        {"a plain image that holds no widget", Fixture::plate, true},
    };
    for (const auto& c : cases) {
        // A fresh fixture per case keeps focus and pending edges from one press out of the next.
        Fixture f;
        f.pointer.press(c.at);
        EXPECT_EQ(f.world_edges().first, c.world_sees) << c.what;
        f.pointer.release(c.at);
        bool released = false;  // a quick press is seen held for a few steps before its release
        // The call stands to the left of the or, so each pass runs its step even once the release
        // has been seen. The other way round, short-circuiting would skip steps.
        for (int i = 0; i < engine::Input::min_held_steps; ++i) released = f.world_edges().second || released;
        EXPECT_EQ(released, c.world_sees) << "the release goes where the press went: " << c.what;
        EXPECT_EQ(f.e.input().pointer_position(), c.at) << "the game always knows where the pointer is";
    }
}

// The widget pressed is remembered until the release, and a click counts only if both points
// resolve to it. The counter is checked after each gesture, so a stray click shows up where it
// happens.
TEST(UiPointer, ClickNeedsPressAndReleaseOverTheSameClickableWidget) {
    Fixture f;
    f.click(Fixture::go);
    EXPECT_EQ(f.go_clicks, 1);

    f.pointer.press(Fixture::go);
    f.pointer.release(Fixture::board);  // slid off before letting go
    EXPECT_EQ(f.go_clicks, 1);

    f.pointer.press(Fixture::board);
    f.pointer.release(Fixture::go);  // a press that started on the board is the board's
    EXPECT_EQ(f.go_clicks, 1);

    f.click(Fixture::dim);
    EXPECT_EQ(f.dim_clicks, 0) << "a button that is not interactable does nothing";

    f.click(Fixture::go_icon);
    EXPECT_EQ(f.go_clicks, 2) << "a plain icon over the button does not stop the click";

    // Text inside a button belongs to the button.
    auto hit = sdl::hit_test(f.layout, Fixture::go);
    ASSERT_NE(hit.widget, nullptr);
    // The two results differ on purpose: node is the graphic actually under the point, while
    // widget is the nearest owner that reacts to it.
    EXPECT_EQ(hit.widget->name(), "goButtonP1");
    EXPECT_EQ(f.layout.nodes[hit.node].object->name(), "goText");
}

TEST(UiPointer, TopmostGraphicDecides) {
    Fixture f;
    // The card lies over the middle of the screen; its button over the card.
    f.click(Fixture::ok);
    EXPECT_EQ(f.ok_clicks, 1);
    const auto on_card = sdl::hit_test(f.layout, Fixture::card_body);
    EXPECT_EQ(on_card.widget, nullptr);
    // The card has nothing to click, yet it holds widgets and so keeps the press from the board
    // behind it. The name plate, an image without widgets, lets presses through.
    EXPECT_TRUE(on_card.takes_pointer);

    // A hidden panel takes nothing.
    f.e.scene().find("card")->set_active(false);
    // Without this the old layout would still contain the card's rectangles, and the press below
    // would be taken by a panel that is no longer shown.
    f.relayout();
    f.pointer.press(Fixture::card_body);
    EXPECT_TRUE(f.world_edges().first);
    f.pointer.release(Fixture::card_body);
}

// The toggle starts off, so two clicks take it on and back off again.
TEST(UiPointer, ToggleFlipsOnClick) {
    Fixture f;
    auto& t = *f.e.scene().find("toggle")->get_component<engine::UiToggle>();
    f.click(Fixture::toggle);
    EXPECT_TRUE(t.is_on());
    f.click(Fixture::toggle);
    EXPECT_FALSE(t.is_on());
}

// Follows one editing session from start to end. Each step builds on the text and focus left by
// the one before, so the order of the steps matters.
TEST(UiPointer, FocusedFieldTakesTypingAndKeysInsteadOfTheGame) {
    Fixture f;
    f.pointer.key_down("A");
    EXPECT_TRUE(f.key_seen("A")) << "without a focused field keys go to the game";
    f.pointer.key_up("A");

    f.click(Fixture::name_field);
    ASSERT_NE(f.pointer.focused_field(), nullptr);
    f.pointer.text("fr");
    // Text and key events arrive separately. Only the text call adds characters; this key event
    // must neither insert an F nor reach the game.
    f.pointer.key_down("F");
    f.pointer.text("o\xC3\xA9");  // "oé": é is two bytes
    EXPECT_EQ(f.field("nameField").text, "fro\xC3\xA9");
    EXPECT_EQ(f.typed, "fro\xC3\xA9") << "the field's listeners hear every change";
    EXPECT_FALSE(f.key_seen("F")) << "keys typed into a field are not the game's";
    f.pointer.key_up("F");

    // Limit 6 bytes: "froé" is 5, so another two-byte character is refused whole, a one-byte one fits.
    f.pointer.text("\xC3\xA9");
    EXPECT_EQ(f.field("nameField").text, "fro\xC3\xA9");
    // The g brings the text to exactly 6 bytes, so the limit itself is still allowed. The newline
    // and tab are filtered out and take up no room.
    f.pointer.text("g\n\t");
    EXPECT_EQ(f.field("nameField").text, "fro\xC3\xA9g") << "control characters are dropped";

    // The first press removes the one-byte g, the second both bytes of é. Removing a single byte
    // would leave broken UTF-8 in the field.
    f.pointer.key_down("Backspace");
    f.pointer.key_down("Backspace");
    EXPECT_EQ(f.field("nameField").text, "fro") << "backspace removes whole characters";

    // Tab moves the focus to the next field and adds no character.
    f.pointer.key_down("Tab");
    EXPECT_EQ(f.pointer.focused_object()->name(), "passField");
    f.pointer.text("s3cret");
    EXPECT_EQ(f.field("passField").text, "s3cret") << "the model keeps the real value";
    // Six characters give six bullets, each three bytes long in UTF-8. Masking happens only in
    // what is shown.
    EXPECT_EQ(sdl::shown_input_text(f.field("passField").text, true), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
    EXPECT_EQ(sdl::shown_input_text("\xC3\xA9t\xC3\xA9", true), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2")
        << "one bullet per character, not per byte";

    f.pointer.press(Fixture::board);
    f.pointer.release(Fixture::board);
    EXPECT_EQ(f.pointer.focused_field(), nullptr) << "pressing elsewhere drops the focus";
    // With no field focused, typed text has nowhere to go and the old contents stay as they were.
    f.pointer.text("x");
    EXPECT_EQ(f.field("passField").text, "s3cret");
}

TEST(UiPointer, FieldThatCannotBeEditedTakesNoFocus) {
    Fixture f;
    // The flag changes after the layout was made and no new layout follows, so it has to be read
    // from the widget at the time of the press.
    f.field("nameField").interactable = false;
    f.click(Fixture::name_field);
    EXPECT_EQ(f.pointer.focused_field(), nullptr);
}

// The scene is replaced from inside a button's own callback, while the pointer is still handling
// the release. The objects it was working with belong to the scene being left.
TEST(UiPointer, ClickThatLoadsAnotherSceneLeavesNothingDangling) {
    Fixture f;
    f.e.register_scene("Other", [](engine::Scene& s) { s.create_object("empty"); });
    // Added behind the listener that counts clicks, so the button now has two. The fixture is
    // captured by reference and outlives the engine's use of it.
    f.e.scene().find("goButtonP1")->get_component<engine::UiButton>()->on_click.push_back(
        [&] { f.e.load_scene("Other"); });
    f.click(Fixture::go);
    EXPECT_EQ(f.e.scene_name(), "Other");
    // The layout still describes the old scene: it must not be used any more.
    f.pointer.press(Fixture::go);
    EXPECT_TRUE(f.world_edges().first) << "with no UI drawn yet, presses are the game's";
    f.pointer.release(Fixture::go);
    // The wheel and Tab have no result to compare. They must simply get through without touching
    // objects of the old scene.
    f.pointer.wheel(Fixture::go, 1);
    f.pointer.key_down("Tab");
}

}  // namespace

namespace {

// A picture ending in _normal has that ending swapped for the state's name, and a focused input
// field gets _focused appended. Names with no variant come back unchanged, as does a bare _normal,
// which has nothing in front of the ending.
TEST(UiLook, StateVariantsOfWidgetPictures) {
    using sdl::WidgetLook;
    struct Case {
        const char* sprite;
        WidgetLook look;
        const char* want;
    } cases[] = {
        {"Graphics/UI/button_normal", WidgetLook::pressed, "Graphics/UI/button_pressed"},
        {"Graphics/UI/button_normal", WidgetLook::disabled, "Graphics/UI/button_disabled"},
        {"Graphics/UI/button_normal", WidgetLook::normal, "Graphics/UI/button_normal"},
        {"Graphics/UI/button_close", WidgetLook::pressed, "Graphics/UI/button_close"},  // no variants: tinted
        {"Graphics/UI/input_field", WidgetLook::focused, "Graphics/UI/input_field_focused"},
        {"_normal", WidgetLook::pressed, "_normal"},
    };
    for (const auto& c : cases) EXPECT_EQ(sdl::variant_sprite(c.sprite, c.look), c.want) << c.sprite;
}

}  // namespace
