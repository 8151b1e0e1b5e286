#include "core/frog_controller.h"

#include "core/board.h"
#include "core/game_constants.h"
#include "core/save_load_manager.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/input.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"
#include "platform/engine/ui_widgets.h"

void FrogController::start() {
    prepare_layout(accounts::LoginClassFields::isSaveLoadYes);
    lay_out_board();
}

std::string FrogController::player1_colour() const { return VictoryDecisionMaker::player1; }
int FrogController::coin_toss_value() const { return VictoryDecisionMaker::coin_toss_val; }

void FrogController::fixed_update() {
    auto& eng = engine();
    // A resumed game is placed before any input is taken.
    if (accounts::LoginClassFields::isSaveLoadYes) {
        Load();
        accounts::LoginClassFields::isSaveLoadYes = false;
    }
    if (isloaded) apply_loaded_game();
    // Turn display and clock; the clock stands still while the toss panel is up.
    turn_display();
    if (!(TossPanel && TossPanel->active_in_hierarchy())) {
        if (turn_clock()) {
            const bool odd = move % 2 != 0;
            const std::string colour(odd ? board::tags::orange : board::tags::green);
            const bool p1 = colour == VictoryDecisionMaker::player1;
            auto& prefs = eng.prefs();
            OnPlayerTurnTimerEnd.raise(p1 ? prefs.get_text(PrefKeys::Player1, "Player1")
                                          : prefs.get_text(PrefKeys::Player2, "Player2"));
        }
    }
    // Input gate: a held pointer, nothing moving, no panel over the board.
    auto& in = eng.input();
    mouseclick = in.primary_held() && !isFrogJumping && !motion_flag_set() && !blocking_panel_shown();
    // The press.
    if (mouseclick) {
        hit = pointer_test(pointer_world());
        handle_press();
        mouseclick = false;
    }
    // Release: pads back in the pointer test; auto-save.
    if (in.primary_went_up()) {
        set_pads_layer(engine::default_layer);
        if (menu::PlayModeSelectionClassFields::isAutoSave) SaveLoadManager::SavePlayer(*this);
    }
    // Motion of a sliding or jumping frog.
    run_motion_blocks();
}

void FrogController::On_Go_ButtonClickP1() { go_button(true); }
void FrogController::On_Go_ButtonClickP2() { go_button(false); }

void FrogController::go_button(bool player1) {
    // Nothing picked, or (since a slide drops the selection) no frog to move.
    if (Selected_lilypad.empty() || !selectedObject) return;
    // Only the player to move, for a path of their own colour, from move 3 on,
    // and not while a frog is still on its way.
    if (is_player1_turn() == player1 && may(turn_rules::Action::launch_path, player_colour(player1))) {
        start_routine("jump", jump());
        if (player1jump) player1jump->interactable = !player1;
        if (player2jump) player2jump->interactable = player1;
        if (player1) HighlightPlayer2Logo.raise();
        else HighlightPlayer1Logo.raise();
    }
    // The circle under the frog shows its colour again.
    if (selectedObject) {
        if (auto* probe = selectedObject->get_component<FrogProbe>(); probe && probe->spriteObj) {
            if (selectedObject->tag() == board::tags::orange) probe->spriteObj->sprite = board::sprites::orangecircle;
            else if (selectedObject->tag() == board::tags::green) probe->spriteObj->sprite = board::sprites::green_sphere;
        }
    }
}

void FrogController::Save() { SaveLoadManager::SavePlayer(*this); }

void FrogController::Load() {
    const auto entries = SaveLoadManager::LoadPlayer();
    if (!entries) return;
    parse_saved_entries(*entries);
}

void FrogController::on_frog_parked() {
    if (menu::PlayModeSelectionClassFields::isAutoSave) Save();
}

void FrogController::register_class_fields(engine::Engine& e) {
    gameplay::ControllerStatics<FrogController>::register_class_fields(e, "FrogController");
}

void FrogController::reset_class_fields() {
    if (!engine::has_active_context()) return;  // no game yet, nothing to reset
    gameplay::ControllerStatics<FrogController>::reset_class_fields();
    OnPlayerTurnTimerEnd.clear();
}
