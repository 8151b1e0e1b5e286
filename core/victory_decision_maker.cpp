/*
 * Runs a same-device game from toss to victory panel. start either tosses for colours or resumes a
 * saved game through LoadValues, and both ways set the colours before raising
 * OnFrogColorAssignedSuccess. From then on update advances the clock and asks the base class
 * whether the island contest has a loser. If so, declare_game_end names the winner, hands the
 * result to recording and leaves the panel to the delayed WaitAndLoad. The colours and island
 * counts are class-level fields, so start resets the counts for each new game.
 */
#include "core/victory_decision_maker.h"

#include "core/board.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/game_sound.h"
#include "core/result_recording.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/class_fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/random.h"
#include "platform/engine/ui_widgets.h"

std::string VictoryDecisionMaker::name_of(int player) const {
    auto& prefs = engine().prefs();
    return player == 1 ? prefs.get_text(PrefKeys::Player1, "Player1") : prefs.get_text(PrefKeys::Player2, "Player2");
}

void VictoryDecisionMaker::start() {
    auto& prefs = engine().prefs();
    timerOn = false;
    // The completion mark is kept under player 1's name: cleared here, and set to 1 by WaitAndLoad
    // once a game has been won.
    prefs.set_int(PrefKeys::gamecomplete(prefs.get_text(PrefKeys::Player1, "Player1")), 0);
    player1won = false;
    startgame = false;
    orange_inside_island = 0;
    green_inside_island = 0;
    // A resumed game skips the toss, because its colours and toss value come from the saved game.
    if (accounts::LoginClassFields::isSaveLoadYes) {
        game_sound::play(BackgroundAud);
        start_routine("LoadValues", LoadValues());
    } else {
        toss();
    }
    results::ResultRecording::current().FetchRecords({engine().scene_name(), "name"});
}

void VictoryDecisionMaker::toss() {
    coin_toss_val = engine().random().range_int(1, 3);
    if (Toss_pannel) Toss_pannel->set_active(true);
    const std::string p1 = name_of(1), p2 = name_of(2);
    // The toss winner always holds orange: 1 gives it to player 1, and any other value gives it to
    // player 2.
    if (coin_toss_val == 1) {
        player1 = "orange";
        player2 = "green";
        show_logos(1);
        // Raised after the colours and logos are set, so a listener that reads player1 or player2
        // finds this game's values.
        OnFrogColorAssignedSuccess.raise();
        start_routine("StopCoinToss", StopCoinToss(CoinFrogSide));
        set_toss_texts(p1 + " wins toss", p1 + " holds Orange ", p2 + " holds Green");
    } else {
        player1 = "green";
        player2 = "orange";
        show_logos(2);
        OnFrogColorAssignedSuccess.raise();
        start_routine("StopCoinToss", StopCoinToss(CoinStarSide));
        set_toss_texts(p2 + " wins toss", p2 + " holds Orange", p1 + " holds Green ");
    }
}

void VictoryDecisionMaker::OnGoButtonClick() {
    if (Toss_pannel) Toss_pannel->set_active(false);
    timerOn = true;
    game_sound::play(BackgroundAud);
}

engine::Routine VictoryDecisionMaker::LoadValues() {
    co_await engine::WaitForSeconds{0.1};
    restore_saved_victory_state<FrogController>(OnFrogColorAssignedSuccess);
    // The clock starts here because a resumed game does not go through the toss that leads to
    // OnGoButtonClick.
    timerOn = true;
}

void VictoryDecisionMaker::update() {
    advance_elapsed_time(static_cast<float>(engine().time().delta_time()));
    if (auto loser = island_loser()) {
        // The loser's colour is turned into a player number by way of the winner's: if orange
        // loses and player 1 holds green, green wins and player 1 is declared.
        const std::string winner_colour(*loser == board::tags::orange ? board::tags::green : board::tags::orange);
        declare_game_end(winner_colour == player1 ? 1 : 2);
    }
}

void VictoryDecisionMaker::declare_game_end(int W) {
    const int L = W == 1 ? 2 : 1;
    const std::string winner_colour = W == 1 ? player1.get() : player2.get();
    const int M = winner_colour == board::tags::orange ? FrogController::movsOrng.get() : FrogController::movsGrn.get();
    if (vic_text) vic_text->text = name_of(W) + " Won";
    // With the panel already showing, a further call starts no second routine and leaves the move
    // text as it is.
    if (!(vic_panel && vic_panel->active_in_hierarchy())) {
        start_routine("WaitAndLoad", WaitAndLoad());
        // The panel shows one more than the counter: with M at 11 it reads 12, while
        // hand_over_result gets 11.
        if (movetextVal) movetextVal->text = std::to_string(M + 1);
    }
    player1won = W == 1;
    hand_over_result(W, L, M, winner_colour);
    // island_loser clears this when it decides, but a direct call of declare_game_end does not
    // pass through it, so the contest is closed here as well.
    startgame = false;
}

engine::Routine VictoryDecisionMaker::WaitAndLoad() {
    co_await engine::WaitForSeconds{2};
    auto& prefs = engine().prefs();
    prefs.set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_fresh);
    prefs.set_int(PrefKeys::gamecomplete(prefs.get_text(PrefKeys::Player1, "Player1")), 1);
    if (timerText) timerText->text = time_text(time);
    if (vic_panel) vic_panel->set_active(true);
    // The fallback of 1 makes the sound play when no sound setting has been stored.
    if (sound_on(1)) game_sound::play(GameWonAud);
    if (BackgroundAud) BackgroundAud->stop();
}

void VictoryDecisionMaker::Restart() { engine().reload_scene(); }

// Each getter reads its field when called, not at registration, so it gives the current value.
void VictoryDecisionMaker::register_class_fields(engine::Engine& e) {
    engine::register_class_field(e, "VictoryDecisionMaker.coin_toss_val", [] { return coin_toss_val.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.player1", [] { return player1.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.player2", [] { return player2.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.turn", [] { return turn.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.player1turn", [] { return player1turn.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.player1won", [] { return player1won.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.orange_inside_island", [] { return orange_inside_island.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker.green_inside_island", [] { return green_inside_island.get(); });
}

void VictoryDecisionMaker::reset_class_fields() {
    if (!engine::has_active_context()) return;  // no game yet, nothing to reset
    coin_toss_val = 0;
    player1.clear();
    player2.clear();
    turn = 0;
    player1turn = player1won = false;
    orange_inside_island = green_inside_island = 0;
    OnFrogColorAssignedSuccess.clear();
}
