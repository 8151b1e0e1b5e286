/*
 * Builds the objects of a board game scene in code: camera, pond, island, the two player columns,
 * the pop-up panels and the behaviours that drive them. build_board_scene makes them in order and
 * records plain pointers to them in a BoardScene, which it returns. Buttons call either the
 * caller's handlers or the CanvasTexts component on the canvas. wire_controller and wire_victory
 * then copy those pointers into the rule classes, so they have to run after the build. The prefabs
 * for frogs and lily pads are separate recipes whose build functions fill in one object at a time.
 */
#include "scenes/board_scene.h"

#include "menu/display_porting.h"

#include "core/board.h"
#include "core/canvas_texts.h"
#include "core/frog.h"
#include "core/frog_controller_base.h"
#include "core/frog_logo_color_alpha_behaviour.h"
#include "core/frog_probe.h"
#include "core/lilypad_info.h"
#include "core/turn_switch_on_time_up_controller.h"
#include "core/victory_decision_maker_base.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/physics.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "scenes/board_look.h"
#include "scenes/in_game_panels.h"
#include "scenes/panel_keys.h"
#include "scenes/ui_kit.h"

using engine::GameObject;
using engine::Vec2;

namespace gameplay {

namespace {

// Goes through the object's own scene to reach the engine's resources, so the prefab build
// functions, which are handed just a GameObject, can use it too.
std::shared_ptr<const engine::AnimatorController> animator_asset(GameObject& o, std::string_view path) {
    return o.scene().engine().resources().animator(path);
}

// Gives each clip its own child object and source, so that one sound can be started or stopped
// without touching the others. The returned pointer does not own the source.
engine::AudioSource* sound(engine::Scene& scene, GameObject& parent, std::string name, std::string clip,
                           bool loop = false) {
    auto& o = scene.create_object(std::move(name), &parent);
    auto& a = o.add_component<engine::AudioSource>();
    a.clip = std::move(clip);
    a.loop = loop;
    return &a;
}

// One player's column beside the board; `side` is 0 for the left, 1 for the right.
struct Column {
    engine::UiText* name;
    engine::UiText* timer;
    engine::UiButton* go;
    engine::UiImage* orange_logo;
    engine::UiImage* green_logo;
    // The pointers BoardLook needs for this column, gathered while the widgets are at hand. It is
    // a different type from this struct in spite of the shared name, and is copied into
    // BoardLook::players at the end of the build.
    BoardLook::Column look;
};

Column player_column(engine::Scene& scene, GameObject& canvas, int player, std::function<void()> go,
                     std::function<void()> quit) {
    const bool right = player == 2;
    const Vec2 anchor{right ? 1.0f : 0.0f, 0.5f};
    // The columns mirror each other: 167 units in from the left edge for player 1 and 167 in from
    // the right edge for player 2. The quit button below is mirrored the same way, at -100 or 100,
    // so it sits on the outer side of its column.
    const float cx = right ? -167.0f : 167.0f;
    const std::string n = std::to_string(player);
    auto& column = ui::object(scene, "Player" + n + "Column", canvas, anchor, {cx, 0}, {300, 720});
    const Vec2 mid{0.5f, 0.5f};
    ui::button(scene, "QuitGamePlyr" + n + "Click", column, mid, {right ? 100.0f : -100.0f, 300}, {64, 64}, "",
               std::move(quit), "Graphics/UI/button_close");
    // The name plate shows the state of the name's "Playername" animator.
    auto& plate = ui::image(scene, "player" + n + "Plate", column, mid, {0, 212}, {270, 63}, "Graphics/UI/nameplate_dim");
    auto& name = ui::text(scene, "player" + n + "name", column, mid, {0, 212}, {250, 56}, "Player" + n, 28,
                          engine::Color::white(), true);
    auto& name_anim = name.game_object().add_component<engine::Animator>();
    name_anim.controller = animator_asset(name.game_object(), "Animators/player_name");
    name_anim.drives_sprite = false;
    // The animator paints the plate, not the name text. When the victory panel shows, BoardLook
    // sets this pointer to null and puts the dim picture on the plate itself, so name_plate below
    // has to be this same image.
    name_anim.image = &plate;
    // Frogs left and captured, on a dark strip so the text never sits on the water.
    auto& frogs_plate = ui::image(scene, "player" + n + "FrogsPlate", column, mid, {0, 162}, {256, 30}, "",
                                  {0.03f, 0.13f, 0.15f, 0.55f});
    auto& frogs = ui::text(scene, "player" + n + "Frogs", frogs_plate.game_object(), mid, {0, 0}, {250, 28}, "", 18,
                           {0.93f, 0.97f, 0.95f, 1});
    // Hidden until the toss has settled the colours: BoardLook turns the strip on while exactly
    // one of the two logos shows. The count text is a child of the strip and so appears and
    // vanishes with it.
    frogs_plate.game_object().set_active(false);
    // Both logos share one place, and which of them is visible tells BoardLook the player's
    // colour. With both or neither showing, the colour counts as unknown and no frog count is
    // given.
    auto& orange = ui::image(scene, "orangeFrogP" + n, column, mid, {0, 78}, {124, 124}, "Graphics/UI/logo_orange");
    auto& green = ui::image(scene, "greenFrogP" + n, column, mid, {0, 78}, {124, 124}, "Graphics/UI/logo_green");
    auto& clock_plate =
        ui::image(scene, "player" + n + "TimerPlate", column, mid, {0, -40}, {180, 72}, BoardLook::clock_idle);
    auto& timer = ui::text(scene, "player" + n + "Timer", column, mid, {22, -40}, {120, 56}, "", 34,
                           engine::Color::white(), true);
    auto& go_button = ui::button(scene, "On_Go_ButtonClickP" + n, column, mid, {0, -150}, {200, 84}, "GO",
                                 std::move(go));
    // Once the game is over, a resting Go button lies over the real one.
    auto& go_rest = ui::image(scene, "player" + n + "GoAtRest", column, mid, {0, -150}, {200, 84},
                              "Graphics/UI/button_disabled");
    go_rest.preserve_aspect = false;  // stretched to the button's box, as the button's own picture is
    ui::text(scene, "player" + n + "GoAtRestLabel", go_rest.game_object(), mid, {0, 0}, {200, 84}, "GO", 22,
             {0.93f, 0.95f, 0.95f, 0.8f}, true);
    // BoardLook turns this on only when the game is over and the real button is showing, so a
    // scene that hides its Go button gets no resting one either.
    go_rest.game_object().set_active(false);

    BoardLook::Column look;
    look.name_animator = &name_anim;
    look.name_plate = &plate;
    look.clock_plate = &clock_plate;
    look.clock_text = &timer;
    look.frogs_text = &frogs;
    look.frogs_plate = &frogs_plate.game_object();
    look.orange_logo = &orange;
    look.green_logo = &green;
    look.go_button = &go_button.game_object();
    look.go_at_rest = &go_rest.game_object();
    // Filled by position, so the order must follow the fields of Column. Name and timer have the
    // same type, as do the two logos, and swapping either pair would still compile.
    return {&name, &timer, &go_button, &orange, &green, look};
}

// Makes an empty titled panel with a Close button that just hides it. The button is named after
// the panel, so "LeaderboardPanel" gives "LeaderboardPanelClose", the name that the PanelKeys list
// in build_board_scene refers to.
GameObject& info_panel(engine::Scene& scene, GameObject& canvas, const std::string& name, const std::string& title) {
    auto& panel = ui::modal(scene, name, canvas, title, {620, 420});
    auto& card = ui::card_of(panel);
    ui::button(scene, name + "Close", card, {0.5f, 0}, {0, 50}, {180, 56}, "Close", [&panel] { panel.set_active(false); });
    return panel;
}

}  // namespace

// Returns a recipe, not a frog: the build function runs later, once per object, and therefore
// holds its own copies of the colour and of add_probe. The caller picks the kind of probe through
// add_probe, which must not be empty and must return a probe that lives on with the object.
engine::Prefab frog_prefab(std::string colour, std::string object_name,
                           std::function<FrogProbe&(GameObject&)> add_probe) {
    engine::Prefab p;
    p.name = std::move(object_name);
    p.build = [colour, add_probe](GameObject& o) {
        // The tag is what BoardLook goes by when it counts the frogs left of a colour. The same
        // string also selects the skin of both animators below.
        o.set_tag(colour);
        // The selection ring under the frog, driven by "frogSelectAnimVal".
        auto& ring = o.add_component<engine::SpriteRenderer>();
        // Higher numbers are drawn on top: the pad is 0, this ring 1, the coloured circle 2 and
        // the frog's body 4. A new layer has to fit into that sequence.
        ring.draw_order = 1;
        ring.size = {1.16f, 1.16f};  // the glow spills onto the pads around
        auto& select = o.add_component<engine::Animator>();
        select.controller = animator_asset(o, "Animators/frog_select");
        select.set_skin(colour);
        auto& collider = o.add_component<engine::BoxCollider>();
        collider.size = {board::frog_collider_size, board::frog_collider_size};
        o.add_component<Frog>();
        // The probe's spriteObj and animator are still unset when add_probe runs, because the
        // children they point to are made further down. Code in add_probe must not rely on them.
        FrogProbe& probe = add_probe(o);

        auto& circle_object = o.scene().create_object("circle", &o);
        auto& circle = circle_object.add_component<engine::SpriteRenderer>();
        // Any colour other than the orange tag gets the green picture, so a misspelt colour shows
        // up as a green circle and not as an error.
        circle.sprite = colour == board::tags::orange ? board::sprites::orangecircle : board::sprites::green_sphere;
        circle.draw_order = 2;
        circle.size = {0.9f, 0.9f};

        // The frog object already carries the ring's renderer and animator, so the pose gets a
        // child with a pair of its own. This second animator is the one the probe is given, which
        // keeps pose changes apart from the selection ring.
        auto& body_object = o.scene().create_object("body", &o);
        auto& body = body_object.add_component<engine::SpriteRenderer>();
        body.draw_order = 4;
        body.size = {1, 1};
        auto& pose = body_object.add_component<engine::Animator>();
        pose.controller = animator_asset(o, "Animators/frog_pose");
        pose.set_skin(colour);

        probe.spriteObj = &circle;
        probe.animator = &pose;
    };
    return p;
}

// A pad is one unit square in both picture and collider, the size of one board cell. Draw order 0
// puts it above the water at -10 and the grass at -5 but below the parts of a frog.
engine::Prefab lilypad_prefab(std::string object_name) {
    engine::Prefab p;
    p.name = std::move(object_name);
    p.build = [](GameObject& o) {
        o.set_tag(std::string(board::tags::backCircle));
        auto& sr = o.add_component<engine::SpriteRenderer>();
        sr.sprite = board::sprites::lillypad;
        sr.draw_order = 0;
        sr.size = {1, 1};
        auto& c = o.add_component<engine::BoxCollider>();
        c.size = {1, 1};
        o.add_component<LilypadInfo>();
    };
    return p;
}

// The returned struct holds plain pointers to objects that belong to the scene, so it is of use
// only as long as they exist. The handlers are copied into the buttons. add_logos is called once
// and must not be empty; it has to return the component it added, because the logo and name
// pointers are written into it straight afterwards.
BoardScene build_board_scene(engine::Scene& scene, const BoardSceneHandlers& handlers,
                             std::function<FrogLogoColorAlphaBehaviour&(GameObject&)> add_logos) {
    BoardScene b;

    // --- camera: the board centred, filling about 85 % of the height.
    auto& cam = scene.create_object("Main Camera");
    cam.set_tag(std::string(board::tags::MainCamera));
    // The point (23.5, 16.5) is the middle of the board. Water, island and grass corners repeat
    // it, so moving the board means changing it in each of those places as well.
    cam.set_position({23.5f, 16.5f, -10});
    auto& camera = cam.add_component<engine::Camera>();
    // ortho_size is half the height in view. The board is 8 units high, so the view is 8 / 0.85 =
    // 9.41 units and half of that is about 4.71.
    camera.ortho_size = 8.0f / 0.85f / 2.0f;
    camera.background = {0.09f, 0.45f, 0.47f, 1};
    b.camera = &cam;
    b.slideSound = sound(scene, cam, "slideSound", "Sounds/slide");
    b.jumpSound = sound(scene, cam, "jumpSound", "Sounds/jump");
    b.drownSplashSound = sound(scene, cam, "drownSplashSound", "Sounds/drown_splash");
    b.selectFrogSound = sound(scene, cam, "selectFrogSound", "Sounds/select_frog");
    b.selectLilyPadSound = sound(scene, cam, "selectLilyPadSound", "Sounds/select_lilypad");
    b.backgroundSound = sound(scene, cam, "backgroundSound", "Sounds/background", true);
    b.gameWonSound = sound(scene, cam, "gameWonSound", "Sounds/game_won");
    b.coinTossSound = sound(scene, cam, "coinTossSound", "Sounds/coin_toss");
    b.TurnSwitchSound = sound(scene, cam, "TurnSwitchSound", "Sounds/turn_switch");

    // --- the pond around the board: water and grassy banks in the corners.
    {
        auto& water = scene.create_object("Background");
        water.set_position({23.5f, 16.5f, 5});
        auto& sr = water.add_component<engine::SpriteRenderer>();
        sr.sprite = "Graphics/Backgrounds/water";
        // Takes the size of a 16:9 view, about 16.7 by 9.4 units, and adds 35 %, giving roughly
        // 22.6 by 12.7. The surplus keeps water at the edges when the view is somewhat wider or
        // taller than 16:9.
        sr.size = {camera.ortho_size * 2 * 16.0f / 9.0f * 1.35f, camera.ortho_size * 2 * 1.35f};
        sr.draw_order = -10;
        // Half the width and half the height of a 16:9 view, about 8.37 and 4.71 units, measured
        // from the board's middle.
        const float hw = camera.ortho_size * 16.0f / 9.0f, hh = camera.ortho_size;
        struct Corner {
            const char* name;
            float sx, sy;
        };
        for (Corner k : {Corner{"tl", -1, 1}, Corner{"tr", 1, 1}, Corner{"bl", -1, -1}, Corner{"br", 1, -1}}) {
            auto& g = scene.create_object(std::string("GrassCorner_") + k.name);
            // Each picture is 2.6 wide with its middle 1.2 inside the view's edge, so it reaches
            // 0.1 past the edge and leaves no strip of water there. For "tr" the middle comes to
            // about (30.67, 20.01).
            g.set_position({23.5f + k.sx * (hw - 1.2f), 16.5f + k.sy * (hh - 1.2f), 4});
            auto& gs = g.add_component<engine::SpriteRenderer>();
            gs.sprite = std::string("Graphics/Backgrounds/grass_corner_") + k.name;
            gs.size = {2.6f, 2.6f};
            gs.draw_order = -5;
        }
    }

    // --- island: its trigger area covers exactly the 16 island cells.
    auto& island = scene.create_object("frogisland");
    island.set_tag(std::string(board::tags::frogisland));
    island.set_position({23.5f, 16.5f, 0});
    auto& area = island.add_component<engine::BoxCollider>();
    // At one unit per cell, 4 by 4 around the middle runs from 21.5 to 25.5 across and from 14.5
    // to 18.5 up.
    area.size = {4, 4};
    area.is_trigger = true;
    b.island = &island;

    // --- canvas
    auto& canvas = scene.create_object("Canvas");
    canvas.set_tag(std::string(board::tags::Canvas));
    canvas.add_component<engine::Canvas>();
    canvas.add_component<engine::RectTransform>().stretch();
    b.canvas = &canvas;
    b.canvasTexts = &canvas.add_component<CanvasTexts>();
    // The button lambdas capture this pointer by value. Capturing b instead would leave them with
    // a reference to a local that is gone once the function returns. The panels that CanvasTexts
    // works on are assigned near the end of the build, so its click methods are of use only from
    // then on.
    CanvasTexts* ct = b.canvasTexts;

    const Column c1 = player_column(scene, canvas, 1, handlers.go_player1, [ct] { ct->QuitGamePlyr1Click(); });
    const Column c2 = player_column(scene, canvas, 2, handlers.go_player2, [ct] { ct->QuitGamePlyr2Click(); });
    b.player1name = c1.name;
    b.player2name = c2.name;
    b.player1Timer = c1.timer;
    b.player2Timer = c2.timer;
    b.player1jump = c1.go;
    b.player2jump = c2.go;
    b.orangeFrogP1 = c1.orange_logo;
    b.greenFrogP1 = c1.green_logo;
    b.orangeFrogP2 = c2.orange_logo;
    b.greenFrogP2 = c2.green_logo;

    const Vec2 mid{0.5f, 0.5f};

    // --- panels that later subsystems fill in; they exist so the board's input gate sees them.
    b.UserProfilePanel = &info_panel(scene, canvas, "UserProfilePanel", "Profile");
    b.LeaderboardPanel = &info_panel(scene, canvas, "LeaderboardPanel", "Leaderboard");
    b.InstructionPanel = &info_panel(scene, canvas, "InstructionPanel", "How to play");
    b.PromotionPanel = &info_panel(scene, canvas, "PromotionPanel", "The computer");
    // Gathered here because the card texts exist only inside the loop; copied into BoardLook once
    // that component has been made.
    BoardLook::QuitCard quit_cards[2];
    for (int p = 1; p <= 2; ++p) {
        const std::string n = std::to_string(p);
        auto& panel = ui::modal(scene, "QuitGamePlyr" + n + "Panel", canvas, "Leave this game?", {700, 400});
        auto& card = ui::card_of(panel);
        // What each button does to the game, saved or not (filled in when the card shows).
        auto& says = ui::text(scene, "QuitGamePlyr" + n + "Text", card, mid, {0, 26}, {620, 150}, "", 22, ui::ink);
        says.align = engine::UiText::Align::left;
        ui::button(scene, "QuitCurrentGamePlyr" + n + "Click", card, {0.5f, 0}, {-215, 62}, {200, 64}, "Leave game",
                   [ct, p] { p == 1 ? ct->QuitCurrentGamePlyr1Click() : ct->QuitCurrentGamePlyr2Click(); },
                   "Graphics/UI/button_leave_normal");
        ui::button(scene, "StartNewGamePlyr" + n + "Click", card, {0.5f, 0}, {0, 62}, {200, 64}, "New game",
                   [ct, p] { p == 1 ? ct->StartNewGamePlyr1Click() : ct->StartNewGamePlyr2Click(); });
        // Both quit cards have a button of this name. The PanelKeys list below pairs the name with
        // its panel, which tells the two apart.
        ui::button(scene, "CancelClick", card, {0.5f, 0}, {215, 62}, {200, 64}, "Keep playing",
                   [ct] { ct->CancelClick(); }, "Graphics/UI/button_quiet_normal");
        (p == 1 ? b.QuitGamePlyr1Panel : b.QuitGamePlyr2Panel) = &panel;
        // Follows the field order of BoardLook::QuitCard. The number p is what BoardLook later
        // passes to leaving_saves when it writes this card's text.
        quit_cards[p - 1] = {&panel, &says, p};
    }

    // --- toss panel
    {
        auto& panel = ui::modal(scene, "TossPanel", canvas, "Coin toss", {640, 460});
        auto& card = ui::card_of(panel);
        // Four pictures share this one spot: the spinning coin, its two faces and the still coin.
        // The last three start disabled, and BoardLook takes note of a face's sprite while that
        // face is shown.
        auto& coin = ui::image(scene, "Cointoss", card, mid, {0, 50}, {150, 150}, "Graphics/Coin/coin_idle_0");
        auto& coin_anim = coin.game_object().add_component<engine::Animator>();
        coin_anim.controller = animator_asset(coin.game_object(), "Animators/coin");
        b.Cointoss = &coin.game_object();
        b.CoinFrogSide = &ui::image(scene, "CoinFrogSide", card, mid, {0, 50}, {150, 150}, "Graphics/Coin/coin_frog");
        b.CoinStarSide = &ui::image(scene, "CoinStarSide", card, mid, {0, 50}, {150, 150}, "Graphics/Coin/coin_star");
        b.CoinFrogSide->set_enabled(false);
        b.CoinStarSide->set_enabled(false);
        // The face the coin landed on stays in view while the result is told.
        b.landedCoin = &ui::image(scene, "LandedCoin", card, mid, {0, 50}, {150, 150}, "Graphics/Coin/coin_frog");
        // BoardLook enables this only when the winner text is up and neither face shows any more,
        // and it sets the sprite to the remembered face first. The frog picture given above is
        // therefore just a starting value.
        b.landedCoin->set_enabled(false);
        b.Tosswinnertext = &ui::text(scene, "Tosswinnertext", card, mid, {0, -40}, {560, 40}, "", 30, ui::ink, true);
        b.Orangeholder = &ui::text(scene, "Orangeholder", card, mid, {0, -85}, {560, 34}, "", 24,
                                   {0.85f, 0.42f, 0.07f, 1});
        b.Greenholder = &ui::text(scene, "Greenholder", card, mid, {0, -120}, {560, 34}, "", 24,
                                  {0.16f, 0.50f, 0.20f, 1});
        auto& go = ui::button(scene, "OnGoButtonClick", card, {0.5f, 0}, {0, 50}, {180, 60}, "Go", handlers.toss_go);
        b.tossGoButton = &go.game_object();
        // The result and the Go button stay hidden until the toss is decided. wire_victory hands
        // the same four objects to the victory logic as TossPannelComponents, so a part added here
        // belongs in that list too.
        for (auto* o : {&b.Tosswinnertext->game_object(), &b.Orangeholder->game_object(),
                        &b.Greenholder->game_object(), b.tossGoButton})
            o->set_active(false);
        b.TossPanel = &panel;
    }

    // --- victory panel
    {
        auto& panel = ui::modal(scene, "VictoryPanel", canvas, "", {680, 480});
        auto& card = ui::card_of(panel);
        b.vic_text = &ui::text(scene, "vic_text", card, {0.5f, 1}, {0, -50}, {620, 56}, "", 40,
                               engine::Color::white(), true);
        ui::image(scene, "VictoryBadge", card, mid, {-230, 40}, {130, 130}, "Graphics/UI/victory_badge");
        struct Row {
            const char* label;
            const char* field;
            // Address of the BoardScene member that receives the new text, which lets one loop
            // fill four different members.
            engine::UiText** out;
        };
        const Row rows[] = {{"Moves", "movetextVal", &b.movetextVal},
                            {"Badges", "badgestextVal", &b.badgestextVal},
                            {"Stars", "starsTextVal", &b.starsTextVal},
                            {"Time", "timerText", &b.timerText}};
        // Rows go down by 46 units from here, so the four stand at 80, 34, -12 and -58. A fifth
        // would land at -104, where add_closing_lines puts its text.
        float y = 80;
        for (const Row& r : rows) {
            ui::text(scene, std::string(r.field) + "Label", card, mid, {-40, y}, {200, 36}, r.label, 26, ui::ink)
                .align = engine::UiText::Align::right;
            *r.out = &ui::text(scene, r.field, card, mid, {180, y}, {200, 36}, "", 26, ui::ink, true);
            (*r.out)->align = engine::UiText::Align::left;
            y -= 46;
        }
        ui::button(scene, "Restart", card, {0.5f, 0}, {-120, 56}, {200, 64}, "New game", handlers.restart);
        ui::button(scene, "QuitAtVictoryPanelClick", card, {0.5f, 0}, {120, 56}, {200, 64}, "Menu",
                   [ct] { ct->QuitAtVictoryPanelClick(); });
        b.VictoryPanel = &panel;
    }

    // --- warning pop-up
    {
        auto& panel = ui::modal(scene, "WarningPanel", canvas, "Not this way", {600, 300});
        auto& card = ui::card_of(panel);
        b.warningText = &ui::text(scene, "warningText", card, mid, {0, 10}, {540, 90}, "", 26, ui::ink);
        // Goes through CanvasTexts, which gets this panel and its text further down, so the text
        // and the closing of the pop-up are handled in one place.
        ui::button(scene, "OnWarningOkClick", card, {0.5f, 0}, {0, 50}, {160, 60}, "OK", [ct] { ct->OnWarningOkClick(); });
        b.WarningPanel = &panel;
    }

    // --- time-up pop-up
    {
        // Has no button of its own. The panel, its text and the turn sound are passed to
        // TurnSwitchOnTimeUpController below.
        auto& panel = ui::modal(scene, "TurnSwitchPopup", canvas, "Time's up", {640, 240});
        auto& card = ui::card_of(panel);
        b.TurnSwitchText = &ui::text(scene, "TurnSwitchText", card, mid, {0, -20}, {580, 90}, "", 26, ui::ink);
        b.TurnSwitchPopup = &panel;
    }

    // --- busy indicator: a small strip with a spinner, no veil. Over the profile
    // card it sits where the connection message would go, so it hides no label
    // and leaves the card's Close button to the player.
    engine::UiImage* spinner = nullptr;
    {
        // Spans the whole canvas but carries no picture, so only the strip inside it is visible.
        // Switching this one object on or off takes strip, spinner and label with it, and
        // BoardLook turns the spinner only while it is on.
        auto& loading = scene.create_object("Loading", &canvas);
        loading.add_component<engine::RectTransform>().stretch();
        auto& strip = ui::image(scene, "LoadingStrip", loading, mid, {0, -118}, {230, 44}, "", {0.07f, 0.26f, 0.27f, 0.92f});
        spinner = &ui::image(scene, "LoadingSpinner", strip.game_object(), {0, 0.5f}, {26, 0}, {34, 34},
                             "Graphics/UI/busy_spinner_0");
        ui::text(scene, "LoadingText", strip.game_object(), mid, {18, 0}, {170, 40}, "Loading...", 22,
                 engine::Color::white(), true);
        loading.set_active(false);
        b.Loading = &loading;
    }

    // --- behaviours of the canvas
    auto& keys = canvas.add_component<PanelKeys>();
    // Pairs each panel with the name of its closing button. The names are plain strings that
    // nothing checks at compile time: "LeaderboardPanelClose", "CancelClick" and
    // "OnWarningOkClick" are set by the code above, and renaming a button there means changing it
    // here.
    keys.closable = {{b.UserProfilePanel, "OnCloseButtonClick"},
                     {b.LeaderboardPanel, "LeaderboardPanelClose"},
                     {b.InstructionPanel, "OnInstructionButtonCloseClick"},
                     {b.PromotionPanel, "OnPromotionPanelCloseButtonClick"},
                     {b.QuitGamePlyr1Panel, "CancelClick"},
                     {b.QuitGamePlyr2Panel, "CancelClick"},
                     {b.WarningPanel, "OnWarningOkClick"}};
    keys.waiting = {b.TossPanel, b.VictoryPanel, b.TurnSwitchPopup, b.Loading};
    // Worked out at each call, because the turn changes during play. Player 2's button comes first
    // only when player 2 alone is to move; when both or neither are marked, as before the toss is
    // settled, player 1's leads. The animator pointers are captured by value since c1 and c2 are
    // locals.
    keys.quit_buttons = [a1 = c1.look.name_animator, a2 = c2.look.name_animator]() -> std::vector<std::string> {
        const bool second = a2 && a2->get_integer("Playername") == 1 && !(a1 && a1->get_integer("Playername") == 1);
        if (second) return {"QuitGamePlyr2Click", "QuitGamePlyr1Click"};
        return {"QuitGamePlyr1Click", "QuitGamePlyr2Click"};
    };

    auto& look = canvas.add_component<BoardLook>();
    // The copy carries frogs_counted = -1, a number no real count can equal, so the first known
    // count is certain to be written.
    look.players[0] = c1.look;
    look.players[1] = c2.look;
    look.victory_panel = b.VictoryPanel;
    look.coin_frog_side = b.CoinFrogSide;
    look.coin_star_side = b.CoinStarSide;
    // Takes the object and not the text component: BoardLook asks whether it is active in the
    // hierarchy, which is also false while the toss panel around it is hidden.
    look.toss_winner_text = &b.Tosswinnertext->game_object();
    look.landed_coin = b.landedCoin;
    look.quit_cards[0] = quit_cards[0];
    look.quit_cards[1] = quit_cards[1];
    // May be empty for a scene without saved games; the quit cards then say that the game ends and
    // is not kept.
    look.leaving_saves = handlers.leaving_saves;
    look.busy = b.Loading;
    look.busy_spinner = spinner;

    auto& ts = scene.create_object("TurnSwitchOnTimeUpController", &canvas);
    b.turnSwitch = &ts.add_component<TurnSwitchOnTimeUpController>();
    b.turnSwitch->TurnSwitchPopup = b.TurnSwitchPopup;
    b.turnSwitch->TurnSwitchText = b.TurnSwitchText;
    b.turnSwitch->TurnSwitchSound = b.TurnSwitchSound;

    auto& lo = scene.create_object("FrogLogoColorAlphaBehaviour", &canvas);
    // The caller decides which kind of logo behaviour is added. Its images and name texts are set
    // right after the call, so add_logos itself cannot use them yet.
    b.logos = &add_logos(lo);
    b.logos->orangeFrogP1 = b.orangeFrogP1;
    b.logos->greenFrogP1 = b.greenFrogP1;
    b.logos->orangeFrogP2 = b.orangeFrogP2;
    b.logos->greenFrogP2 = b.greenFrogP2;
    b.logos->Player1Name = b.player1name;
    b.logos->Player2Name = b.player2name;

    ct->player1name = b.player1name;
    ct->player2name = b.player2name;
    ct->UserProfilePanel = b.UserProfilePanel;
    ct->Loading = b.Loading;
    ct->QuitGamePlyr1Panel = b.QuitGamePlyr1Panel;
    ct->QuitGamePlyr2Panel = b.QuitGamePlyr2Panel;
    ct->InstructionPanel = b.InstructionPanel;
    ct->PromotionPanel = b.PromotionPanel;
    ct->WarningPanel = b.WarningPanel;
    ct->warningText = b.warningText;
    // Receives b, so it has to come after the sections that fill in its panels. The look-ups by
    // name for DisplayPorting follow it and can find what it adds to the canvas.
    build_in_game_panels(b);

    // Tablet screens: the camera and the player columns fit the screen's family.
    auto& porting = b.camera->add_component<DisplayPorting>();
    porting.camera = b.camera->get_component<engine::Camera>();
    porting.canvas = canvas.get_component<engine::Canvas>();
    // Found by object name, which player_column builds as "Player" + number + "Column"; the two
    // have to stay in step.
    porting.player1Column = canvas.find_child("Player1Column");
    porting.player2Column = canvas.find_child("Player2Column");
    porting.instructionButton = canvas.find_child("OnInstructionButtonClick");
    // The corners are objects of the scene and not children of the canvas, hence the search
    // through the scene. The four suffixes repeat those used when the grass was made.
    for (const char* corner : {"tl", "tr", "bl", "br"})
        porting.grassCorners.push_back(scene.find_any(std::string("GrassCorner_") + corner));
    return b;
}

// Adds two alternative closing lines to the victory card, in the same place and both hidden, and
// leaves it to the caller to show one. On the 480-high card, 130 up from the bottom is -110 from
// the middle, between the last row at -58 and the buttons at -184. Without a victory panel the
// result is empty, so callers have to allow for null pointers. Each call adds a new pair.
ClosingLines add_closing_lines(engine::Scene& scene, const BoardScene& parts) {
    if (!parts.VictoryPanel) return {};
    auto& card = ui::card_of(*parts.VictoryPanel);
    auto& kudos = ui::text(scene, "KudosImage", card, {0.5f, 0}, {0, 130}, {560, 40}, "Kudos!", 30, ui::gold, true);
    auto& great = ui::text(scene, "GreatTryText", card, {0.5f, 0}, {0, 130}, {560, 40}, "Great try!", 30, ui::ink, true);
    kudos.game_object().set_active(false);
    great.game_object().set_active(false);
    return {&kudos.game_object(), &great.game_object()};
}

// Copies pointers as they stand, null ones included, so it belongs after build_board_scene and
// before the controller first uses them. The profile panel goes by the name UserStatsPanel in the
// controller. The turn sound is not passed on here, since the build already gave it to the time-up
// controller.
void wire_controller(FrogControllerBase& fc, const BoardScene& b) {
    fc.TossPanel = b.TossPanel;
    fc.UserStatsPanel = b.UserProfilePanel;
    fc.LeaderboardPanel = b.LeaderboardPanel;
    fc.QuitPanelP1 = b.QuitGamePlyr1Panel;
    fc.QuitPanelP2 = b.QuitGamePlyr2Panel;
    fc.VictoryPanel = b.VictoryPanel;
    fc.InstructionPanel = b.InstructionPanel;
    fc.player1jump = b.player1jump;
    fc.player2jump = b.player2jump;
    fc.player1Timer = b.player1Timer;
    fc.player2Timer = b.player2Timer;
    fc.slideSound = b.slideSound;
    fc.jumpSound = b.jumpSound;
    fc.drownSplashSound = b.drownSplashSound;
    fc.selectFrogSound = b.selectFrogSound;
    fc.selectLilyPadSound = b.selectLilyPadSound;
    fc.backgroundSound = b.backgroundSound;
    fc.gameWonSound = b.gameWonSound;
    fc.coinTossSound = b.coinTossSound;
}

// Gives the victory logic the same widgets that BoardLook and the logo behaviour hold, not copies.
// Hiding a logo or the winner text from here therefore also changes what BoardLook sees on its
// next update.
void wire_victory(VictoryDecisionMakerBase& v, const BoardScene& b) {
    v.Toss_pannel = b.TossPanel;
    v.Cointoss = b.Cointoss;
    v.CoinFrogSide = b.CoinFrogSide;
    v.CoinStarSide = b.CoinStarSide;
    v.TossPannelComponents = {&b.Tosswinnertext->game_object(), &b.Orangeholder->game_object(),
                              &b.Greenholder->game_object(), b.tossGoButton};
    v.Tosswinnertext = b.Tosswinnertext;
    v.Orangeholder = b.Orangeholder;
    v.Greenholder = b.Greenholder;
    v.orangeFrogP1 = b.orangeFrogP1;
    v.greenFrogP1 = b.greenFrogP1;
    v.orangeFrogP2 = b.orangeFrogP2;
    v.greenFrogP2 = b.greenFrogP2;
    // The same three audio sources that wire_controller hands out, so stopping the background
    // sound through one class stops it for the other as well.
    v.BackgroundAud = b.backgroundSound;
    v.coinTossAud = b.coinTossSound;
    v.GameWonAud = b.gameWonSound;
    v.vic_text = b.vic_text;
    v.movetextVal = b.movetextVal;
    v.badgestextVal = b.badgestextVal;
    v.starsTextVal = b.starsTextVal;
    v.timerText = b.timerText;
    v.vic_panel = b.VictoryPanel;
}

}  // namespace gameplay
