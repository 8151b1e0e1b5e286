/*
 * Looks up player 1's sign-in state in the preferences and hands out the one global backend
 * client, which is initialised anew each time it is asked for.
 */
#include "accounts/account_backend.h"

#include <spdlog/spdlog.h>

#include "core/game_constants.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"

namespace accounts {

bool player1_signed_in(const engine::PreferenceStore& prefs) {
    return prefs.get_text(PrefKeys::Player1, NobodySignedIn) != NobodySignedIn;
}

backend::Client* client(engine::Engine& engine) {
    backend::Client* c = backend::Client::global();
    if (!c) return nullptr;
    // The client is returned even when this fails, so a non-null result does not prove that it is
    // ready.
    if (!c->initialize(engine.settings())) spdlog::warn("backend client not initialised: check app.apiKey and app.secretKey");
    return c;
}

void act_as_player1(engine::Engine& engine) {
    backend::Client* c = backend::Client::global();
    if (c && player1_signed_in(engine.prefs())) c->set_current_user(engine.prefs().get_text(PrefKeys::Player1, ""));
}

}  // namespace accounts
