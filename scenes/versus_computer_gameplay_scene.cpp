#include "scenes/versus_computer_gameplay_scene.h"

#include "ai/frog_controller_ai.h"
#include "ai/frog_logo_color_alpha_behaviour_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/board.h"
#include "core/game_constants.h"
#include "core/resume_choice.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/physics.h"
#include "platform/engine/scene.h"
#include "scenes/board_scene.h"
#include "scenes/panel_keys.h"
#include "scenes/ui_kit.h"

namespace {

// Four edge objects labelled "bound", one cell deep along each side of the
// board: the computer's probes see the edge as an obstacle, not as an empty
// cell to land on. (Four long boxes rather than one per cell: every ray cast
// tests every collider.)
void close_the_edges(engine::Scene& scene) {
    auto& edges = scene.create_object("Bounds");
    auto bound = [&](const char* name, float x, float y, engine::Vec2 size) {
        auto& o = scene.create_object(name, &edges);
        o.set_tag("bound");
        o.set_position({x, y, 0});
        o.add_component<engine::BoxCollider>().size = size;
    };
    const float cx = (board::min_x + board::max_x) / 2.0f, cy = (board::bottom_y + board::top_y) / 2.0f;
    bound("boundTop", cx, board::top_y + 1, {10, 1});
    bound("boundBottom", cx, board::bottom_y - 1, {10, 1});
    bound("boundLeft", board::min_x - 1, cy, {1, 10});
    bound("boundRight", board::max_x + 1, cy, {1, 10});
}

}  // namespace

void scenes::build_versus_computer_gameplay_scene(engine::Scene& scene) {
    // The mode's class-level fields join the state dump once the mode is played.
    FrogController_AI::register_class_fields(scene.engine());
    VictoryDecisionMaker_AI::register_class_fields(scene.engine());

    gameplay::BoardSceneHandlers handlers;
    handlers.go_player1 = [&scene] {
        if (auto* fc = gameplay::on_object<FrogController_AI>(scene, "Main Camera")) fc->On_Go_ButtonClickP1();
    };
    handlers.go_player2 = [&scene] {
        if (auto* fc = gameplay::on_object<FrogController_AI>(scene, "Main Camera")) fc->On_Go_ButtonClickP2();
    };
    handlers.toss_go = [&scene] {
        if (auto* v = gameplay::on_object<VictoryDecisionMaker_AI>(scene, "frogisland")) v->OnGoButtonClick();
    };
    // Player 1 leaving always saves this game; player 2 is the computer.
    handlers.leaving_saves = [](int player) -> bool { return player == 1 || menu::PlayModeSelectionClassFields::isAutoSave; };
    handlers.restart = [&scene] {
        if (auto* v = gameplay::on_object<VictoryDecisionMaker_AI>(scene, "frogisland")) v->Restart();
    };
    const gameplay::BoardScene parts = gameplay::build_board_scene(
        scene, handlers, [](engine::GameObject& o) -> FrogLogoColorAlphaBehaviour& {
            return o.add_component<FrogLogoColorAlphaBehaviour_Ai>();
        });

    // Escape asks the player at the device, never on the computer's behalf.
    if (auto* keys = parts.canvas->get_component<PanelKeys>())
        keys->quit_buttons = [] { return std::vector<std::string>{"QuitGamePlyr1Click"}; };

    // No turn clock in this mode: its plates and texts stay hidden.
    for (const char* name : {"player1TimerPlate", "player2TimerPlate", "player1Timer", "player2Timer"})
        if (auto* o = scene.find(name)) o->set_active(false);
    if (parts.TurnSwitchPopup) parts.TurnSwitchPopup->set_active(false);

    auto& fc = parts.camera->add_component<FrogController_AI>();
    gameplay::wire_controller(fc, parts);
    // Only the panels this mode's press rules look at.
    fc.LeaderboardPanel = nullptr;
    fc.QuitPanelP2 = nullptr;
    fc.player1Timer = nullptr;
    fc.player2Timer = nullptr;
    fc.canvasTexts = parts.canvasTexts;
    auto add_probe = [](engine::GameObject& o) -> FrogProbe& { return o.add_component<Frog_Raycast_AI>(); };
    fc.orange = gameplay::frog_prefab("orange", "orange_AI(Clone)", add_probe);
    fc.green = gameplay::frog_prefab("green", "green_AI(Clone)", add_probe);
    fc.lilypads = gameplay::lilypad_prefab();

    close_the_edges(scene);

    auto& victory = parts.island->add_component<VictoryDecisionMaker_AI>();
    gameplay::wire_victory(victory, parts);
    victory.frog_controller_ai = &fc;
    fc.victorydecisionmaker_ai = &victory;
    {
        auto& lost = scene.create_object("GameLostAud", parts.camera);
        auto& a = lost.add_component<engine::AudioSource>();
        a.clip = "Sounds/time_up";
        victory.GameLostAud = &a;
    }
    // The victory panel's two closing lines: kudos for a win, a kind word for a loss.
    if (parts.VictoryPanel) {
        auto& card = ui::card_of(*parts.VictoryPanel);
        const gameplay::ClosingLines lines = gameplay::add_closing_lines(scene, parts);
        victory.KudosImage = lines.kudos;
        victory.GreatTryText = lines.great_try;
        // Under the winner's line when the loser had no move left.
        auto& no_move = ui::text(scene, "NoMoveText", card, {0.5f, 1}, {0, -122}, {620, 30}, "", 22, ui::ink);
        no_move.game_object().set_active(false);
        victory.NoMoveText = &no_move;
    }
}
