/*
 * Holds the victory logic that does not depend on how the game is played. Trigger events change
 * the island counts through the rules functions, and island_loser later judges those same counts,
 * with startgame telling whether the contest is open. The counts sit behind the references in
 * vcls, so a change made here is a change to the derived class's own fields. The rest drives the
 * toss display, the clock and the result record, and skips any widget the scene left unset.
 */
#include "core/victory_decision_maker_base.h"

#include <cmath>
#include <cstdio>

#include "core/board.h"
#include "core/game_constants.h"
#include "core/game_sound.h"
#include "core/position.h"
#include "core/result_recording.h"
#include "platform/engine/animator.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

namespace {

// The colour a frog entering or leaving the island counts for: only the two
// frog labels count (a frog marked by a search never moves while it is marked).
std::optional<rules::Colour> counted_colour(const engine::BoxCollider& other) {
    const std::string& tag = other.game_object().tag();
    if (tag == board::tags::orange) return rules::Colour::orange;
    if (tag == board::tags::green) return rules::Colour::green;
    return std::nullopt;
}

}  // namespace

// The counts and the contest follow the rules value's island rule; `startgame` is the contest.
void VictoryDecisionMakerBase::on_trigger_enter(engine::BoxCollider& other) {
    // Objects with another tag leave both the counts and the contest untouched.
    if (const auto c = counted_colour(other))
        rules::count_island_entry(*c, vcls.orange_inside_island, vcls.green_inside_island, startgame);
}

void VictoryDecisionMakerBase::on_trigger_exit(engine::BoxCollider& other) {
    if (const auto c = counted_colour(other))
        rules::count_island_exit(*c, vcls.orange_inside_island, vcls.green_inside_island, startgame);
}

// Counted from the start of the routine, the toss animation is triggered at 0.7 s, the coin gives
// way to the chosen side at 2.7 s, and at 3.7 s that side is hidden, the sound plays and the
// panel's components appear.
engine::Routine VictoryDecisionMakerBase::StopCoinToss(engine::UiImage* CoinValue) {
    co_await engine::WaitForSeconds{0.7};
    if (Cointoss)
        if (auto* a = Cointoss->get_component<engine::Animator>()) a->set_bool("StartToss", true);
    co_await engine::WaitForSeconds{2};
    if (Cointoss) Cointoss->set_active(false);
    if (CoinValue) {
        CoinValue->game_object().set_active(true);
        CoinValue->set_enabled(true);
    }
    co_await engine::WaitForSeconds{1};
    if (CoinValue) CoinValue->set_enabled(false);
    game_sound::play(coinTossAud);
    for (engine::GameObject* o : TossPannelComponents)
        if (o) o->set_active(true);
}

void VictoryDecisionMakerBase::show_logos(int coin) {
    // One orange and one green logo are shown at a time, one for each player; a value other than 1
    // shows the pair for player 1 holding green.
    const bool p1_orange = coin == 1;
    if (orangeFrogP1) orangeFrogP1->set_enabled(p1_orange);
    if (greenFrogP2) greenFrogP2->set_enabled(p1_orange);
    if (greenFrogP1) greenFrogP1->set_enabled(!p1_orange);
    if (orangeFrogP2) orangeFrogP2->set_enabled(!p1_orange);
}

void VictoryDecisionMakerBase::set_toss_texts(const std::string& winner, const std::string& orange_holder,
                                              const std::string& green_holder) {
    if (Tosswinnertext) Tosswinnertext->text = winner;
    if (Orangeholder) Orangeholder->text = orange_holder;
    if (Greenholder) Greenholder->text = green_holder;
}

void VictoryDecisionMakerBase::advance_elapsed_time(float dt) {
    if (!timerOn) return;
    time += dt;
    // minutes keeps its fraction while seconds is the remainder: at 90 s they are 1.5 and 30.
    // time_text works from the elapsed time instead.
    minutes = time / 60;
    seconds = std::fmod(time, 60.0f);
}

std::optional<std::string> VictoryDecisionMakerBase::island_loser() {
    const std::optional<rules::Colour> loser =
        rules::island_loser(vcls.orange_inside_island, vcls.green_inside_island, startgame);
    if (!loser) return std::nullopt;
    // Closes the contest so that the following frames do not declare the same end again.
    startgame = false;
    return std::string(*loser == rules::Colour::orange ? board::tags::orange : board::tags::green);
}

std::string VictoryDecisionMakerBase::time_text(float elapsed) {
    // Rounds down before splitting, so 125.9 s gives 125 and "02 : 05". Minutes are not carried
    // into hours: 3725 s gives "62 : 05".
    const int whole = static_cast<int>(std::floor(elapsed));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d : %02d", whole / 60, whole % 60);
    return buf;
}

bool VictoryDecisionMakerBase::sound_on(int fallback) const {
    // Only a stored value of exactly 1 counts as on; the fallback decides when nothing is stored.
    return engine().prefs().get_int(PrefKeys::SoundVal, fallback) == 1;
}

void VictoryDecisionMakerBase::hand_over_result(int W, int L, int M, const std::string& winner_colour) {
    results::GameResult result;
    result.scene = engine().scene_name();
    result.W = W;
    result.L = L;
    result.M = M;
    result.winner_colour = winner_colour;
    result.badgestextVal = badgestextVal;
    result.starsTextVal = starsTextVal;
    results::ResultRecording::current().RecordGameEnd(result);
}
