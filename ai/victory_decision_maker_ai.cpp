/*
 * Runs a versus-computer game from the toss or the restored save to its result. start() chooses
 * between the two, the trigger callbacks keep the controller's island lists, and update() looks
 * for a loser until one is found, then hands over the result and starts WaitAndLoad for the panel,
 * the sounds and the tournament report. Colours, toss value and island counts are class-level
 * values in the game's context, so they outlive this component and have to be set again for a new
 * game.
 */
#include "ai/victory_decision_maker_ai.h"

#include <algorithm>

#include "ai/frog_controller_ai.h"
#include "ai/tournament_score_report.h"
#include "core/board.h"
#include "core/game_constants.h"
#include "core/game_sound.h"
#include "core/result_recording.h"
#include "core/scene_position.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/class_fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/random.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

std::string VictoryDecisionMaker_AI::human_name() const {
    return engine().prefs().get_text(PrefKeys::Player1, "Player1");
}

std::string VictoryDecisionMaker_AI::computer_name() const {
    return engine().prefs().get_text(PrefKeys::Computer, "Computer");
}

// M is the winning colour's move counter. With M = 20 a human win scores 79 and a computer win 21,
// so quick wins and long resistance both pay.
int VictoryDecisionMaker_AI::score_for(bool player_won, int M) { return player_won ? 99 - M : M + 1; }

void VictoryDecisionMaker_AI::start() {
    auto& prefs = engine().prefs();
    timerOn = false;
    prefs.set_int(PrefKeys::gamecompleteAI(human_name()), 0);
    // The two components point at each other from here on. Without the camera or its controller
    // the pointer stays null, which the code below tests before each use.
    if (auto* cam = scene().find("Main Camera")) frog_controller_ai = cam->get_component<FrogController_AI>();
    if (frog_controller_ai) frog_controller_ai->victorydecisionmaker_ai = this;
    startgame = false;
    is_game_finished = false;
    // A new component does not bring these counts back to zero by itself, since they live outside
    // it.
    orange_inside_island = 0;
    green_inside_island = 0;
    if (accounts::LoginClassFields::isSaveLoadYes) {
        start_routine("LoadValues", LoadValues());
        game_sound::play(BackgroundAud);
        timerOn = true;
    } else {
        toss();
    }
    results::ResultRecording::current().FetchRecords({engine().scene_name(), key});
}

void VictoryDecisionMaker_AI::toss() {
    coin_toss_val = engine().random().range_int(1, 3);
    if (Toss_pannel) Toss_pannel->set_active(true);
    const std::string human = human_name(), computer = computer_name();
    FrogController_AI* fc = frog_controller_ai;
    if (coin_toss_val == 1) {
        // Both flags are class-level: an isUserPlayed left true by an earlier game would start the
        // computer's turn although the human opens.
        FrogController_AI::IsAIDecidingYet = false;
        FrogController_AI::isUserPlayed = false;
        player1 = "orange";
        player2 = "green";
        show_logos(1);
        // Raised after the colours and logos are set, so a listener can already read them.
        OnFrogColorInAIModeAssignedSuccess.raise();
        start_routine("StopCoinToss", StopCoinToss(CoinFrogSide));
        if (fc)
            for (engine::GameObject* f : scene().find_all_with_tag(board::tags::green)) fc->AI_frogs_List.push_back(f);
        set_toss_texts(human + " wins toss", human + " holds Orange ", computer + " holds Green");
    } else {
        // This flag and Ai_played_turn = false together hand the opening move to the computer,
        // which holds orange here; LoadValues uses the same pair.
        FrogController_AI::isUserPlayed = true;
        if (fc) fc->Ai_played_turn = false;
        player1 = "green";
        player2 = "orange";
        show_logos(2);
        OnFrogColorInAIModeAssignedSuccess.raise();
        start_routine("StopCoinToss", StopCoinToss(CoinStarSide));
        if (fc)
            for (engine::GameObject* f : scene().find_all_with_tag(board::tags::orange)) fc->AI_frogs_List.push_back(f);
        set_toss_texts(computer + " wins toss", computer + " holds Orange", human + " holds Green ");
    }
}

void VictoryDecisionMaker_AI::OnGoButtonClick() {
    if (Toss_pannel) Toss_pannel->set_active(false);
    timerOn = true;
    if (coin_toss_val == 2 && frog_controller_ai) frog_controller_ai->Ai_played_turn = false;
    game_sound::play(BackgroundAud);
}

engine::Routine VictoryDecisionMaker_AI::LoadValues() {
    co_await engine::WaitForSeconds{0.1};
    // The restore has to come before the turn test, which reads the move counter.
    restore_saved_victory_state<FrogController_AI>(OnFrogColorInAIModeAssignedSuccess);
    // A game saved in the computer's turn resumes in it: nothing else would
    // start the computer's turn, since no human press comes first.
    if (frog_controller_ai && frog_controller_ai->computer_to_move()) {
        FrogController_AI::isUserPlayed = true;
        frog_controller_ai->Ai_played_turn = false;
    }
}

void VictoryDecisionMaker_AI::on_trigger_enter(engine::BoxCollider& other) {
    VictoryDecisionMakerBase::on_trigger_enter(other);
    engine::GameObject& frog = other.game_object();
    // Only frogs go further. A tag equal to player1 puts the frog in the human's list, a different
    // one in the computer's.
    if (!frog_controller_ai || !board::is_frog_tag(frog.tag())) return;
    (frog.tag() != player1 ? frog_controller_ai->AIFrogInsideIsland : frog_controller_ai->PlayerFrogInsideIsland)
        .push_back(&frog);
}

void VictoryDecisionMaker_AI::on_trigger_exit(engine::BoxCollider& other) {
    VictoryDecisionMakerBase::on_trigger_exit(other);
    // Exits are followed only while startgame holds. update() clears it at the game end, and from
    // then on the lists no longer shrink.
    if (!startgame || !frog_controller_ai) return;
    engine::GameObject& frog = other.game_object();
    if (!board::is_frog_tag(frog.tag())) return;
    auto& list = frog.tag() != player1 ? frog_controller_ai->AIFrogInsideIsland : frog_controller_ai->PlayerFrogInsideIsland;
    // One exit removes one entry, so a frog that was added twice stays listed until its second
    // exit.
    if (auto it = std::find(list.begin(), list.end(), &frog); it != list.end()) list.erase(it);
}

void VictoryDecisionMaker_AI::update() {
    advance_elapsed_time(static_cast<float>(engine().time().delta_time()));
    // A game end is declared once; the first test that succeeds decides.
    if (is_game_finished) return;
    // The island has precedence: the test for a legal move is made only when it names no loser,
    // and only that second way fills lost_without_move.
    auto loser = island_loser();
    if (!loser) {
        loser = colour_without_a_move();
        if (!loser) return;
        lost_without_move = *loser;
        if (NoMoveText) {
            const bool human_lost = *loser == player1;
            NoMoveText->text = (human_lost ? human_name() : computer_name()) + " has no move left";
            NoMoveText->game_object().set_active(true);
        }
    }
    const std::string winner_colour(*loser == board::tags::orange ? board::tags::green : board::tags::orange);
    const bool player_won = winner_colour == player1;
    if (vic_text) vic_text->text = (player_won ? human_name() : computer_name()) + " Won";
    hasPlayerWon = player_won;
    // The counter of the winner alone, not of both sides. If orange wins at 20, the score is
    // worked out from 20 and the move text shows 21.
    const int M = winner_colour == board::tags::orange ? FrogController_AI::movsOrng.get() : FrogController_AI::movsGrn.get();
    // With the panel already open, final_score keeps its value and no second WaitAndLoad starts;
    // the result is still handed over below.
    if (!(vic_panel && vic_panel->active_in_hierarchy())) {
        final_score = score_for(player_won, M);
        start_routine("WaitAndLoad", WaitAndLoad(final_score));
        if (movetextVal) movetextVal->text = std::to_string(M + 1);
    }
    // The human is number 1 and the computer 2; the winner's number goes first.
    hand_over_result(player_won ? 1 : 2, player_won ? 2 : 1, M, winner_colour);
    startgame = false;
    is_game_finished = true;
}

std::optional<std::string> VictoryDecisionMaker_AI::colour_without_a_move() const {
    const FrogController_AI* fc = frog_controller_ai;
    // Any other toss value means that no colours have been dealt, so nobody can have lost yet.
    if (!fc || (coin_toss_val != 1 && coin_toss_val != 2)) return std::nullopt;
    // A frog in motion is between cells. A position read now could look blocked and open up again
    // on landing, so the verdict waits.
    if (fc->isFrogJumping || fc->motion_flag_set()) return std::nullopt;
    const std::optional<rules::Position> p = rules::position_of(*fc);
    if (!p || rules::has_legal_move(*p)) return std::nullopt;
    return std::string(p->to_move() == rules::Colour::orange ? board::tags::orange : board::tags::green);
}

engine::Routine VictoryDecisionMaker_AI::WaitAndLoad(int score) {
    // The panel opens 1 s after the game end and a tournament report follows 10 s later, 11 s in
    // all. The score comes in as a parameter, so it is the one computed at the end.
    co_await engine::WaitForSeconds{1};
    auto& prefs = engine().prefs();
    // start() wrote 0 under the same key, so the value stays 0 until a game has reached its end.
    prefs.set_int(PrefKeys::gamecompleteAI(human_name()), 1);
    if (vic_panel) vic_panel->set_active(true);
    if (KudosImage) KudosImage->set_active(hasPlayerWon);
    if (GreatTryText) GreatTryText->set_active(!hasPlayerWon);
    if (timerText) timerText->text = time_text(time);
    // The sound is chosen by comparing the text that update() wrote, so the " Won" ending must be
    // the same in both places. Without vic_text the line is empty and neither sound plays.
    const std::string line = vic_text ? vic_text->text : std::string();
    if (line == human_name() + " Won" && sound_on(1)) {
        game_sound::play(GameWonAud);
    } else if (line == computer_name() + " Won" && sound_on(1)) {
        game_sound::play(GameLostAud);
    }
    if (BackgroundAud) BackgroundAud->stop();
    co_await engine::WaitForSeconds{10};
    if (prefs.get_text(PrefKeys::buttonclick, "") == Routes::TournamentPlay)
        ai::TournamentScoreReport::current().ReportFinalScore(score);
}

void VictoryDecisionMaker_AI::Restart() {
    // Cleared before the reload; otherwise start() would load the saved game again instead of
    // tossing.
    accounts::LoginClassFields::isSaveLoadYes = false;
    engine().reload_scene();
}

void VictoryDecisionMaker_AI::register_class_fields(engine::Engine& e) {
    using V = VictoryDecisionMaker_AI;
    // The getters read their field when called, so a registered name gives the current value
    // rather than the one at registration.
    engine::register_class_field(e, "VictoryDecisionMaker_AI.coin_toss_val", [] { return V::coin_toss_val.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_AI.player1", [] { return V::player1.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_AI.player2", [] { return V::player2.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_AI.player1turn", [] { return V::player1turn.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_AI.orange_inside_island", [] { return V::orange_inside_island.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_AI.green_inside_island", [] { return V::green_inside_island.get(); });
}

void VictoryDecisionMaker_AI::reset_class_fields() {
    if (!engine::has_active_context()) return;  // no game yet, nothing to reset
    coin_toss_val = 0;
    player1.clear();
    player2.clear();
    turn = 0;
    player1turn = false;
    orange_inside_island = green_inside_island = 0;
    OnFrogColorInAIModeAssignedSuccess.clear();
}
