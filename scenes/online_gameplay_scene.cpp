/*
 * Assembles the online game scene from the shared board parts, the online controller, turn
 * indicator and victory component, and the room management that brings the two players together.
 * The board is built first because the components are attached to its camera and island and wired
 * to its parts. Room management then receives pointers to the controller, the victory component
 * and the canvas texts, along with its own three panels. Those three components end up disabled
 * while room management stays enabled, so the scene starts in the waiting state.
 */
#include "scenes/online_gameplay_scene.h"

#include <vector>

#include "core/canvas_texts.h"
#include "core/turn_switch_on_time_up_controller.h"
#include "online/frog_controller_mul.h"
#include "online/frog_logo_color_alpha_behaviour_mul.h"
#include "online/room_management.h"
#include "online/victory_decision_maker_mul.h"
#include "platform/engine/engine.h"
#include "platform/engine/scene.h"
#include "scenes/board_scene.h"
#include "scenes/ui_kit.h"

namespace {

constexpr engine::Vec2 mid{0.5f, 0.5f};

// The panels room management shows around the board: waiting for an
// opponent, the end of a wait, and the state of either connection.
void build_room_panels(engine::Scene& scene, engine::GameObject& canvas, RoomManagement& rm) {
    {
        auto& panel = ui::modal(scene, "WaitingPanel", canvas, "Finding an opponent", {640, 260});
        auto& card = ui::card_of(panel);
        ui::text(scene, "WaitingText", card, mid, {0, -10}, {580, 80},
                 "Waiting for a second player to join the room...", 24, ui::ink);
        // Of the three room panels this is the one switched on here, so the wait message is what
        // the player meets first.
        panel.set_active(true);
        rm.WaitingPanel = &panel;
    }
    {
        auto& panel = ui::modal(scene, "TimeOutPanel", canvas, "No game", {640, 300});
        auto& card = ui::card_of(panel);
        rm.Timeouttext = &ui::text(scene, "Timeouttext", card, mid, {0, 10}, {580, 90}, "", 26, ui::ink);
        ui::button(scene, "OnTimeoutPanelButtonClick", card, {0.5f, 0}, {0, 50}, {220, 64}, "Back to menu",
                   [&scene] {
                       // Looks the component up at click time, and a click does nothing if it is
                       // gone. The name must match the object that receives RoomManagement below.
                       if (auto* r = gameplay::on_object<RoomManagement>(scene, "Main Camera")) r->OnTimeoutPanelButtonClick();
                   });
        rm.TimeOutPanel = &panel;
    }
    {
        auto& panel = ui::modal(scene, "ConnectionWarningPanel", canvas, "Connection", {640, 300});
        auto& card = ui::card_of(panel);
        rm.WarningText = &ui::text(scene, "WarningText", card, mid, {0, 10}, {580, 90}, "", 26, ui::ink);
        auto& ok = ui::button(scene, "warningButton", card, {0.5f, 0}, {0, 50}, {160, 60}, "OK", [&scene] {
            if (auto* o = scene.find("ConnectionWarningPanel")) o->set_active(false);
        });
        // This is the connection panel made here, not the WarningPanel of the board parts, which
        // is a separate object.
        rm.WarningPanel = &panel;
        rm.warningButton = &ok.game_object();
    }
}

}  // namespace

void scenes::build_online_gameplay_scene(engine::Scene& scene) {
    FrogController_mul::register_class_fields(scene.engine());
    VictoryDecisionMaker_mul::register_class_fields(scene.engine());
    // The event is a static member, so it can be hooked up here before any controller exists.
    TurnSwitchOnTimeUpController::listen_also_to(FrogController_mul::OnPlayerTurnTimerEnd.get());

    gameplay::BoardSceneHandlers handlers;
    // The handlers are needed to build the board, but the controller is added to the camera only
    // afterwards, so they find it by name when clicked. They hold the scene by reference, so it
    // must outlive the buttons. toss_go stays empty, as its button is hidden below.
    handlers.go_player1 = [&scene] {
        if (auto* fc = gameplay::on_object<FrogController_mul>(scene, "Main Camera")) fc->On_Go_ButtonClickP1();
    };
    handlers.go_player2 = [&scene] {
        if (auto* fc = gameplay::on_object<FrogController_mul>(scene, "Main Camera")) fc->On_Go_ButtonClickP2();
    };
    handlers.restart = [&scene] {
        if (auto* ct = gameplay::on_object<CanvasTexts>(scene, "Canvas")) ct->StartNewGamePlyr1Click();
    };
    const gameplay::BoardScene parts = gameplay::build_board_scene(
        scene, handlers, [](engine::GameObject& o) -> FrogLogoColorAlphaBehaviour& {
            return o.add_component<FrogLogoColorAlphaBehaviour_mul>();
        });
    // The opponent plays on their own device: their Go button is not here, and
    // the toss panel closes by itself.
    if (parts.player2jump) parts.player2jump->game_object().set_active(false);
    if (parts.tossGoButton) parts.tossGoButton->set_active(false);

    auto& fc = parts.camera->add_component<FrogController_mul>();
    gameplay::wire_controller(fc, parts);
    // Both frog colours share this function; it returns the online probe as its base type, which
    // is what frog_prefab expects.
    auto add_probe = [](engine::GameObject& o) -> FrogProbe& { return o.add_component<Frog_Raycast_mul>(); };
    fc.orange = gameplay::frog_prefab("orange", "orange(Clone)", add_probe);
    fc.green = gameplay::frog_prefab("green", "green(Clone)", add_probe);
    fc.lilypads = gameplay::lilypad_prefab();

    auto& victory = parts.island->add_component<VictoryDecisionMaker_mul>();
    // Has to run before the erase below, which takes the Go button out of the victory component's
    // list; wiring afterwards could put it back.
    gameplay::wire_victory(victory, parts);
    // The toss tells its result with the texts alone: the Go button, hidden
    // above, must not come back with them.
    std::erase(victory.TossPannelComponents, parts.tossGoButton);
    const gameplay::ClosingLines lines = gameplay::add_closing_lines(scene, parts);
    victory.KudosImage = lines.kudos;
    victory.GreatTryText = lines.great_try;

    auto& rm = parts.camera->add_component<RoomManagement>();
    rm.Player1Name = parts.player1name;
    rm.Player2Name = parts.player2name;
    rm.Loading = parts.Loading;
    rm.VictoryPanel = parts.VictoryPanel;
    // Room management keeps plain pointers to these components, so they have to stay in place for
    // as long as it uses them.
    rm.FC_Mul = &fc;
    rm.victory = &victory;
    rm.panels = parts.canvasTexts;
    rm.tableProperties = {{"game", "Padlark"}};
    rm.tablePropertiesSkillz = {{"game", "Padlark"}, {"mode", "tournament"}};
    build_room_panels(scene, *parts.canvas, rm);

    // Off until both players are in the room.
    fc.set_enabled(false);
    // Disabling comes last, once everything is wired, and room management holds a pointer to each
    // of the three.
    victory.set_enabled(false);
    if (parts.canvasTexts) parts.canvasTexts->set_enabled(false);
}
