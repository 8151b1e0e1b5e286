/*
 * Builds a board and its user interface from engine objects. load() registers a builder and loads
 * the scene, which runs build(): first the camera, then the pads and frogs, then a canvas with the
 * player columns and the panel. The interface helpers stack on each other, with button() using
 * ui_box(), image() and label(), and they return references that callers adjust afterwards. All
 * objects belong to the scene, and no click handlers are attached, so the widgets are there to be
 * drawn.
 */
#pragma once
// A board-like scene for looking at the front end before the game's scenes
// exist: water, 64 pads with the sandy island, 48 frogs driven by the frog
// animator, both player columns and (optionally) a sign-in panel over a veil.
// Used by the front-end tests and the drawing benchmark.
#include <string>

#include "platform/engine/animator.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

namespace demo {

// The two parts switch independently. With both off, the camera, the canvas and the player columns
// are still built.
struct DemoOptions {
    bool board = true;
    bool panel = true;
};

// `anchor` is a fraction of the parent, with (0, 0) at the bottom left and y pointing up, and
// `centre` is the offset of the box's middle from that point. Anchor (0, 1), centre (44, -44) and
// size 56 cover 16 to 72 units from the left and top edges.
inline engine::GameObject& ui_box(engine::Scene& s, const std::string& name, engine::GameObject& parent,
                                  engine::Vec2 anchor, engine::Vec2 centre, engine::Vec2 size) {
    auto& o = s.create_object(name, &parent);
    o.add_component<engine::RectTransform>().place(anchor, centre, size);
    return o;
}

// Callers give the object its RectTransform first, since this adds only the picture.
inline engine::UiImage& image(engine::GameObject& o, const std::string& sprite, engine::Color c = {}) {
    auto& img = o.add_component<engine::UiImage>();
    img.sprite = sprite;
    img.color = c;
    return img;
}

// The text gets its own child object, named after the parent ("P1Clock" gives "P1ClockText") and
// stretched over all of it. Callers that need a margin call stretch() again on the returned text's
// object.
inline engine::UiText& label(engine::Scene& s, engine::GameObject& parent, const std::string& text, float size,
                             bool bold, engine::Color c = {}) {
    auto& o = s.create_object(parent.name() + "Text", &parent);
    o.add_component<engine::RectTransform>().stretch();
    auto& t = o.add_component<engine::UiText>();
    t.text = text;
    t.font_size = size;
    t.bold = bold;
    t.color = c;
    return t;
}

// The picture and the button share one object, so a caller can reach the picture through the
// button, as the Back button does. An empty text creates no label child.
inline engine::UiButton& button(engine::Scene& s, const std::string& name, engine::GameObject& parent,
                                engine::Vec2 anchor, engine::Vec2 centre, engine::Vec2 size, const std::string& text) {
    auto& o = ui_box(s, name, parent, anchor, centre, size);
    image(o, "Graphics/UI/button_normal");
    auto& b = o.add_component<engine::UiButton>();
    if (!text.empty()) label(s, o, text, 26, true);
    return b;
}

// Player 1 gets the left column and any other number the right one. The right column mirrors the
// left by anchoring to the other edge and negating x.
inline void player_column(engine::Scene& s, engine::GameObject& canvas, int player, bool to_move) {
    const bool left = player == 1;
    const engine::Vec2 a{left ? 0.0f : 1.0f, 0.5f};
    const float x = left ? 130 : -130;
    const std::string p = "P" + std::to_string(player);
    // Only the logo and the clock fade with this value. The name plate changes its picture
    // instead, and GO becomes non-interactable.
    const float alpha = to_move ? 1.0f : 0.6f;

    auto& avatar = ui_box(s, p + "ProfileButton", canvas, a, {x, 205}, {112, 112});
    image(avatar, "Graphics/UI/avatar_frame");
    avatar.add_component<engine::UiButton>();

    auto& plate = ui_box(s, p + "NameBg", canvas, a, {x, 110}, {236, 55});
    image(plate, to_move ? "Graphics/UI/nameplate_bright_0" : "Graphics/UI/nameplate_dim");
    label(s, plate, left ? "Player One" : "Player Two", 24, true);

    auto& logo = ui_box(s, p + "Logo", canvas, a, {x, 20}, {96, 96});
    image(logo, left ? "Graphics/UI/logo_orange" : "Graphics/UI/logo_green", {1, 1, 1, alpha});

    auto& clock = ui_box(s, p + "Clock", canvas, a, {x, -75}, {160, 64});
    image(clock, "Graphics/UI/clock_plate", {1, 1, 1, alpha});
    auto& ct = label(s, clock, to_move ? "00:59" : "01:00", 26, true);
    // Replaces the full fit from label() with one that keeps a 44-unit margin on one edge.
    ct.game_object().get_component<engine::RectTransform>()->stretch(44, 0, 0, 0);

    auto& go = button(s, "goButton" + p, canvas, a, {x, -175}, {180, 60}, "GO");
    go.interactable = to_move;

    // Unlike the rest of the column, which hangs from the middle of the side edge, this is tied to
    // the top corner and stays there when the canvas height changes.
    auto& quit = ui_box(s, p + "QuitButton", canvas, {left ? 0.0f : 1.0f, 1}, {left ? 44.0f : -44.0f, -44},
                        {56, 56});
    image(quit, "Graphics/UI/button_close");
    quit.add_component<engine::UiButton>();
}

// The veil fills the canvas and the card is its child. The fields and buttons are placed relative
// to the card, so moving the card moves them all.
inline void sign_in_panel(engine::Scene& s, engine::GameObject& canvas) {
    auto& veil = s.create_object("logInPanel", &canvas);
    veil.add_component<engine::RectTransform>().stretch();
    image(veil, "", {0.031f, 0.094f, 0.11f, 0.6f});

    auto& card = ui_box(s, "logInCard", veil, {0.5f, 0.5f}, {0, 0}, {560, 392});
    image(card, "Graphics/UI/panel_card");
    auto& title = s.create_object("logInTitle", &card);
    auto& tr = title.add_component<engine::RectTransform>();
    // Anchored to the full width of the card's top edge, so the offsets are margins: 20 units at
    // each side and 81 down. On the 560-wide card that gives a 520 by 81 title band.
    tr.anchor_min = {0, 1};
    tr.anchor_max = {1, 1};
    tr.offset_min = {20, -81};
    tr.offset_max = {-20, 0};
    auto& tt = title.add_component<engine::UiText>();
    tt.text = "Sign in";
    tt.font_size = 32;
    tt.bold = true;

    auto& user = ui_box(s, "userNameInput", card, {0.5f, 0.5f}, {0, 48}, {440, 54});
    image(user, "Graphics/UI/input_field");
    user.add_component<engine::UiInputField>().placeholder = "User name";

    auto& pass = ui_box(s, "passwordInput", card, {0.5f, 0.5f}, {0, -16}, {440, 54});
    image(pass, "Graphics/UI/input_field");
    auto& pf = pass.add_component<engine::UiInputField>();
    pf.password = true;
    pf.text = "frogs123";

    auto& remember = ui_box(s, "rememberToggle", card, {0.5f, 0.5f}, {-40, -72}, {360, 40});
    remember.add_component<engine::UiToggle>().set_is_on(true);
    auto& rt = label(s, remember, "Keep me signed in", 20, false, {0.157f, 0.251f, 0.247f, 1});
    rt.align = engine::UiText::Align::left;
    rt.game_object().get_component<engine::RectTransform>()->stretch(48, 0, 0, 0);

    // The centres lie 112 to each side of the middle and the buttons are 200 wide, which leaves a
    // gap of 24 between them.
    button(s, "logInBtn", card, {0.5f, 0}, {-112, 58}, {200, 62}, "Log in");
    auto& cancel = button(s, "logInBackBtn", card, {0.5f, 0}, {112, 58}, {200, 62}, "Back");
    // Only the picture changes. The button's interactable flag is left alone.
    cancel.game_object().get_component<engine::UiImage>()->sprite = "Graphics/UI/button_disabled";
}

// Builds the scene into `s`; the camera looks at the board's centre.
inline void build(engine::Scene& s, const DemoOptions& options = {}) {
    auto& cam_obj = s.create_object("Main Camera");
    cam_obj.set_tag("MainCamera");
    // The middle of the pads: columns 20 to 27 average 23.5 and rows 13 to 20 average 16.5.
    cam_obj.set_position({23.5f, 16.5f, -10});
    auto& cam = cam_obj.add_component<engine::Camera>();
    // This is half the visible height, so 9.4 world units fit vertically, enough for eight rows of
    // pads and a margin.
    cam.ortho_size = 4.7f;

    if (options.board) {
        auto& water = s.create_object("Water");
        water.set_position({23.5f, 16.5f, 5});
        auto& wr = water.add_component<engine::SpriteRenderer>();
        wr.sprite = "Graphics/Backgrounds/water";
        // The visible height of 9.4 and its 16:9 width, both enlarged 1.4 times to about 23.4 by
        // 13.2. Frames up to about 2.49 times as wide as they are high are still covered.
        wr.size = {9.4f * 16 / 9 * 1.4f, 9.4f * 1.4f};
        wr.draw_order = -10;

        // Fetched once and shared by all frogs. If it is null, they keep the still sprite set
        // below and get no animator.
        auto pose = s.engine().resources().animator("Animators/frog_pose");
        for (int y = 13; y <= 20; ++y)
            for (int x = 20; x <= 27; ++x) {
                // The island is 4 by 4, so 16 of the 64 pads stay without a frog and 48 get one.
                const bool island = x >= 22 && x <= 25 && y >= 15 && y <= 18;
                auto& pad = s.create_object("pad");
                pad.set_tag("backCircle");
                pad.set_position({static_cast<float>(x), static_cast<float>(y), 0.1f});
                auto& pr = pad.add_component<engine::SpriteRenderer>();
                pr.sprite = island ? "Graphics/lilypad_island" : "Graphics/lillypad";
                // Column 21 lies outside the island, so this pad still gets a frog: 21 + 16 is
                // odd, which makes it green.
                if (x == 21 && y == 16) pr.sprite = "Graphics/lillypad_glowing";
                if (island) continue;
                const bool orange = (x + y) % 2 == 0;
                auto& frog = s.create_object(orange ? "orangeFrog" : "greenFrog");
                frog.set_tag(orange ? "orange" : "green");
                // Slightly above the pad's centre, and at z 0 rather than 0.1, which is nearer to
                // the camera at -10.
                frog.set_position({static_cast<float>(x), static_cast<float>(y) + 0.08f, 0});
                frog.add_component<engine::SpriteRenderer>().sprite =
                    orange ? "Graphics/Frogs/orange_rest_downright" : "Graphics/Frogs/green_rest_downleft";
                if (pose) {
                    auto& anim = frog.add_component<engine::Animator>();
                    anim.controller = pose;
                    anim.set_skin(orange ? "orange" : "green");
                }
            }
    }

    auto& canvas_obj = s.create_object("Canvas");
    canvas_obj.add_component<engine::Canvas>();
    player_column(s, canvas_obj, 1, true);
    player_column(s, canvas_obj, 2, false);
    if (options.panel) sign_in_panel(s, canvas_obj);
}

// Registers the scene under `name` and loads it.
inline void load(engine::Engine& e, const std::string& name = "Demo", DemoOptions options = {}) {
    // The options are captured by value, so the builder does not depend on this call's argument
    // still existing.
    e.register_scene(name, [options](engine::Scene& s) { build(s, options); });
    e.load_scene(name);
}

}  // namespace demo
