/*
 * Reads players' lives through a chain of backend calls: beginning player 1's timer leads to a
 * query for its end, and that leads to the lookup of his record, whose lives go into the
 * preferences. Each later step runs from the callback of the one before. Callbacks hold the engine
 * rather than the component and look the component up again on the main camera, so an answer that
 * finds no such component is dropped. Player 2's lookup stands outside the chain and joins it only
 * at the shared document handler.
 */
#include "lives/timer_for_lives.h"

#include <ctime>

#include <spdlog/spdlog.h>

#include "accounts/account_backend.h"
#include "accounts/account_ui.h"
#include "accounts/player_records.h"
#include "core/game_constants.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"

namespace {

// Creating, beginning and querying a timer all take its name from here, so they reach the same
// one: "ann" gives "anntimer".
std::string timer_name(const std::string& user) { return user + "timer"; }

// The reply of a lives lookup reaches the menu's TimerForLives of the moment.
backend::CallbackPtr fetch_callback(engine::Engine& eng) {
    // The engine is captured instead of a component, which a scene change could destroy before the
    // reply comes.
    auto* e = &eng;
    return backend::make_callback([e](const backend::Response& r) {
        auto* lives = accounts::on_main_camera<TimerForLives>(*e);
        // An empty answer changes nothing; front() below needs at least one document.
        if (!lives || r.documents.empty()) return;
        lives->DocumentFetched(r.collection_name, r.documents.front().json, r.documents.front().id);
    });
}

}  // namespace

// The timer is begun from the success callback because it has to exist before beginTimer can name
// it.
void TimerForLives::OnSignUpSuccessfullSetTimer(const std::string& name) {
    backend::Client* c = accounts::client(engine());
    if (!c) return;
    auto* e = &engine();
    backend::TimerService(*c).createOrUpdateTimer(
        timer_name(name), timer_seconds, backend::make_callback([e](const backend::Response&) {
            auto* lives = accounts::on_main_camera<TimerForLives>(*e);
            if (!lives) return;
            lives->OnLoginStartTimer();
            // No month, day or hour can be 50, so the four together cannot pass for a real end,
            // though 50 alone is a valid minute.
            lives->EndTimerDay = lives->EndTimerHours = lives->EndTimerMinute = lives->EndTimerMonth = 50;
        }));
}

// Success and error both go on to the status query, so a timer that the backend refuses to begin
// does not keep the lives from being read.
void TimerForLives::OnLoginStartTimer() {
    backend::Client* c = accounts::client(engine());
    if (!c || !accounts::player1_signed_in(engine().prefs())) return;
    const std::string p1 = engine().prefs().get_text(PrefKeys::Player1, "");
    auto* e = &engine();
    auto status = [e] {
        if (auto* lives = accounts::on_main_camera<TimerForLives>(*e)) lives->TimerStatusCall();
    };
    backend::TimerService(*c).beginTimer(timer_name(p1), p1,
                                         backend::make_callback([status](const backend::Response&) { status(); },
                                                                [status](const backend::BackendError&) { status(); }));
}

// isplayer1Data is raised before the checks, so it is true after a call even when nobody is signed
// in.
void TimerForLives::TimerStatusCall() {
    isplayer1Data = true;
    backend::Client* c = accounts::client(engine());
    if (!c || !accounts::player1_signed_in(engine().prefs())) return;
    const std::string p1 = engine().prefs().get_text(PrefKeys::Player1, "");
    auto* e = &engine();
    backend::TimerService(*c).queryTimer(timer_name(p1), p1, backend::make_callback([e](const backend::Response& r) {
        auto* lives = accounts::on_main_camera<TimerForLives>(*e);
        if (!lives) return;
        const std::time_t end = static_cast<std::time_t>(r.timer.end_time);
        std::tm local{};
        // localtime_r fills the caller's own struct, where localtime would use a shared one.
        localtime_r(&end, &local);
        // tm_mon counts from 0, so January is stored as 1.
        lives->EndTimerMonth = local.tm_mon + 1;
        lives->EndTimerDay = local.tm_mday;
        lives->EndTimerMinute = local.tm_min;
        lives->EndTimerHours = local.tm_hour;
        lives->isdataupdated = true;
        lives->LifesDocumentFetchCall();
    }));
}

void TimerForLives::LifesDocumentFetchCall() {
    backend::Client* c = accounts::client(engine());
    auto& prefs = engine().prefs();
    if (!c || !accounts::player1_signed_in(prefs)) return;
    backend::StorageService(*c).findDocuments(std::string(records::database), records::slot_collection(prefs, 1),
                                              std::string(records::people_key), records::slot_player_name(prefs, 1),
                                              fetch_callback(engine()));
}

void TimerForLives::LifesDocumentFetchCallP2() {
    backend::Client* c = accounts::client(engine());
    auto& prefs = engine().prefs();
    if (!c) {
        if (player2LivesRead) player2LivesRead();
        return;
    }
    auto* e = &engine();
    // Looks the component up anew and tests the hook first, since calling an empty std::function
    // throws.
    auto ended = [e] {
        auto* lives = accounts::on_main_camera<TimerForLives>(*e);
        if (lives && lives->player2LivesRead) lives->player2LivesRead();
    };
    backend::StorageService(*c).findDocuments(
        std::string(records::database), records::slot_collection(prefs, 2), std::string(records::people_key),
        records::slot_player_name(prefs, 2),
        backend::make_callback(
            [e, ended](const backend::Response& r) {
                auto* lives = accounts::on_main_camera<TimerForLives>(*e);
                if (lives && !r.documents.empty())
                    lives->DocumentFetched(r.collection_name, r.documents.front().json, r.documents.front().id);
                // Comes after the document is handled, so the listener finds lifesleftp2 already
                // written; an empty answer ends the lookup too.
                ended();
            },
            [ended](const backend::BackendError&) { ended(); }));
}

// A document from a collection that belongs to neither slot is ignored.
void TimerForLives::DocumentFetched(const std::string& collection, const std::string& document, const std::string& id) {
    auto& prefs = engine().prefs();
    if (collection == records::slot_collection(prefs, 1)) UserDataFetchPlayer1(document, id);
    // Not "else": the same account may sit in both slots' history.
    if (collection == records::slot_collection(prefs, 2)) UserDataFetchPlayer2(document, id);
}

void TimerForLives::UserDataFetchPlayer1(const std::string& document, const std::string& id) {
    const long long lifes = records::record_int(document, "lifes");
    spdlog::info("new Doc ID  {} lifesleft {}", id, lifes);
    engine().prefs().set_int(PrefKeys::lifesleft, static_cast<int>(lifes));
    engine().prefs().set_text(PrefKeys::lifesleftdocid, id);
    // Set last, so code that waits for the flag finds both preferences written.
    menu::PlayModeSelectionClassFields::isDataloaded = true;
}

// Only the number is kept for player 2: the record's id is not stored and isDataloaded is left
// alone.
void TimerForLives::UserDataFetchPlayer2(const std::string& document, const std::string&) {
    engine().prefs().set_int(PrefKeys::lifesleftp2, static_cast<int>(records::record_int(document, "lifes")));
}
