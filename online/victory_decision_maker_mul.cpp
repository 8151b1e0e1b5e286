/*
 * Runs an online match on this device from the coin toss to the result panel. start() takes the
 * names, the room owner and the coin value from the preferences, so these must be written before
 * the component starts, and derives both colours from them. update() then asks each frame whether
 * a colour has lost. If one has, declare_game_end() works out the winner, hands over the result
 * and starts WaitAndLoad(), which shows the panel two seconds later.
 */
#include "online/victory_decision_maker_mul.h"

#include <cmath>
#include <cstdio>

#include "core/board.h"
#include "core/game_constants.h"
#include "core/game_sound.h"
#include "core/result_recording.h"
#include "online/frog_controller_mul.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/class_fields.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

void VictoryDecisionMaker_mul::start() {
    auto& prefs = engine().prefs();
    const std::string me = prefs.get_text(PrefKeys::Player1, "Player1");
    const std::string them = prefs.get_text(PrefKeys::Player2, "Player2");
    coin_toss_val = prefs.get_int(PrefKeys::cointossval, 0);
    OwnerofRoom = prefs.get_text(PrefKeys::OwnerofRoom, "");
    const bool owner = OwnerofRoom.get() == me;
    // Traced for coin 2: the owner fails both tests below and takes green, while the other device
    // passes the second test and takes orange.
    const int coin = coin_toss_val;
    // The owner holds orange on coin 1, the other device on coin 2.
    const bool local_orange = (owner && coin == 1) || (!owner && coin == 2);
    if (Toss_pannel) Toss_pannel->set_active(true);
    if (local_orange) {
        player1 = std::string(board::tags::orange);
        player2 = std::string(board::tags::green);
        show_logos(1);
        // Raised only after both colours are stored, so a handler can already read player1 and
        // player2.
        OnFrogColorAssignedSuccess.raise();
        start_routine("StopCoinToss", StopCoinToss(CoinFrogSide));
        set_toss_texts(me + " wins toss", me + " holds Orange ", them + " holds Green");
        tossWinner = me;
    } else {
        // player1 is the local colour on either device, so for one toss the two devices hold the
        // pair in opposite order.
        player1 = std::string(board::tags::green);
        player2 = std::string(board::tags::orange);
        show_logos(2);
        OnFrogColorAssignedSuccess.raise();
        start_routine("StopCoinToss", StopCoinToss(CoinStarSide));
        set_toss_texts(them + " wins toss", them + " holds Orange", me + " holds Green ");
        tossWinner = them;
    }
    // Cleared here and set to 1 by WaitAndLoad(), so a match that never reaches its result keeps 0
    // under this player's name.
    prefs.set_int(PrefKeys::gamecomplete(me), 0);
    startgame = false;
    hasLocalPlayerWon = false;
    orange_inside_island = 0;
    green_inside_island = 0;
    // Stays false until HideTossPanel() has waited its nine seconds.
    timerOn = false;
    results::ResultRecording::current().FetchRecords({engine().scene_name(), "name"});
    start_routine("HideTossPanel", HideTossPanel());
}

engine::Routine VictoryDecisionMaker_mul::HideTossPanel() {
    co_await engine::WaitForSeconds{9};
    if (Toss_pannel) Toss_pannel->set_active(false);
    timerOn = true;
    game_sound::play(BackgroundAud);
}

void VictoryDecisionMaker_mul::update() {
    advance_elapsed_time(static_cast<float>(engine().time().delta_time()));
    if (auto loser = island_loser()) declare_game_end(*loser);
}

// Any loser other than orange makes orange the winner. Example: the local player is green and
// orange loses, so local_lost is false, the winner is green and M comes from movsGrn.
void VictoryDecisionMaker_mul::declare_game_end(const std::string& loser_colour) {
    auto& prefs = engine().prefs();
    const std::string me = prefs.get_text(PrefKeys::Player1, "Player1");
    const std::string them = prefs.get_text(PrefKeys::Player2, "Player2");
    const bool local_lost = loser_colour == player1.get();
    hasLocalPlayerWon = !local_lost;
    const std::string winner_colour(loser_colour == board::tags::orange ? board::tags::green : board::tags::orange);
    const int M = winner_colour == board::tags::orange ? FrogController_mul::movsOrng.get()
                                                       : FrogController_mul::movsGrn.get();
    if (vic_text) vic_text->text = (local_lost ? them : me) + " Won";
    // With M at 11 the text shows 12, while hand_over_result() below receives 11.
    if (movetextVal) movetextVal->text = std::to_string(M + 1);
    // Once the panel is up, a further call does not start the routine again.
    if (!(vic_panel && vic_panel->active_in_hierarchy())) start_routine("WaitAndLoad", WaitAndLoad());
    // Seat 1 is the local player; only the local record is written here.
    hand_over_result(local_lost ? 2 : 1, local_lost ? 1 : 2, M, winner_colour);
    startgame = false;
}

std::string VictoryDecisionMaker_mul::online_time_text(float elapsed) {
    char buf[32];
    // Zero and negative times print as 00 : 00. For 130 seconds the parts are 2.17 and 10, printed
    // as 02 : 10.
    const double t = elapsed > 0 ? elapsed : 0.0;
    std::snprintf(buf, sizeof buf, "%02.0f : %02.0f", t / 60.0, std::fmod(t, 60.0));
    return buf;
}

// The time text is written before the wait, the rest after it. hasLocalPlayerWon is read after the
// wait, so it must hold the outcome by then.
engine::Routine VictoryDecisionMaker_mul::WaitAndLoad() {
    if (timerText) timerText->text = online_time_text(time);
    co_await engine::WaitForSeconds{2};
    auto& prefs = engine().prefs();
    prefs.set_int(PrefKeys::gamecomplete(prefs.get_text(PrefKeys::Player1, "Player1")), 1);
    if (vic_panel) vic_panel->set_active(true);
    if (KudosImage) KudosImage->set_active(hasLocalPlayerWon);
    if (GreatTryText) GreatTryText->set_active(!hasLocalPlayerWon);
    if (sound_on(0)) game_sound::play(GameWonAud);
    if (BackgroundAud) BackgroundAud->stop();
    // Raised last, so handlers find the panel shown and the gamecomplete flag stored.
    OnGameOver.raise();
}

// The name is read from the preferences when the opponent leaves; the token comes separately,
// through departure_voucher().
void VictoryDecisionMaker_mul::onPlayer2Lefft() {
    opponent_loss_.departed(engine().prefs().get_text(PrefKeys::Player2, "Player2"));
}

void VictoryDecisionMaker_mul::departure_voucher(const std::string& departed_user, const std::string& token) {
    opponent_loss_.voucher(departed_user, token);
}

// Each entry reads its field when it is asked, not at registration.
void VictoryDecisionMaker_mul::register_class_fields(engine::Engine& e) {
    engine::register_class_field(e, "VictoryDecisionMaker_mul.coin_toss_val", [] { return coin_toss_val.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_mul.player1", [] { return player1.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_mul.player2", [] { return player2.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_mul.OwnerofRoom", [] { return OwnerofRoom.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_mul.orange_inside_island",
                                 [] { return orange_inside_island.get(); });
    engine::register_class_field(e, "VictoryDecisionMaker_mul.green_inside_island",
                                 [] { return green_inside_island.get(); });
}

void VictoryDecisionMaker_mul::reset_class_fields() {
    if (!engine::has_active_context()) return;
    coin_toss_val = 0;
    player1.clear();
    player2.clear();
    OwnerofRoom.clear();
    orange_inside_island = green_inside_island = 0;
    OnFrogColorAssignedSuccess.clear();
    OnGameOver.clear();
}
