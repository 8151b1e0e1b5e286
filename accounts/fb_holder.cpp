/*
 * Carries a social login from the button to Login: the slot is noted there, the SDK asks the
 * player, and a granted result passes its token and user id on to be linked. `sdk` must be set
 * before start(), which decides from it whether the buttons are shown and whether anything is
 * initialised.
 */
#include "accounts/fb_holder.h"

#include <spdlog/spdlog.h>

#include "accounts/account_ui.h"
#include "accounts/login.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"

namespace {
struct InstalledSocialNetwork {
    std::shared_ptr<accounts::SocialNetworkSdk> sdk;
};
}  // namespace

std::shared_ptr<accounts::SocialNetworkSdk> fbHolder::installed(engine::Engine& engine) {
    return engine.context().get<InstalledSocialNetwork>().sdk;
}

void fbHolder::install(engine::Engine& engine, std::shared_ptr<accounts::SocialNetworkSdk> sdk) {
    engine.context().get<InstalledSocialNetwork>().sdk = std::move(sdk);
}

void fbHolder::start() {
    if (!login) login = accounts::on_main_camera<Login>(engine());
    for (auto* b : socialButtons) accounts::show(b, sdk != nullptr);
    if (!sdk) return;
    if (sdk->is_initialized()) {
        sdk->activate_app();
        return;
    }
    auto* eng = &engine();
    // The SDK may store this callback. A shared pointer inside it would then make the SDK own
    // itself and never be freed, so the callback holds a weak one.
    auto weak = std::weak_ptr<accounts::SocialNetworkSdk>(sdk);
    sdk->initialize(
        [weak] {
            if (auto s = weak.lock(); s && s->is_logged_in()) s->activate_app();
        },
        // The game stands still while the social network's screens cover it.
        [eng](bool is_shown) { eng->time().set_time_scale(is_shown ? 1.0f : 0.0f); });
}

void fbHolder::OnFbButtonClickPlayer1() { log_in_for(1); }
void fbHolder::OnFbButtonClickPlayer2() { log_in_for(2); }

void fbHolder::log_in_for(int slot) {
    if (!sdk || !login) return;
    // Which slot the result signs in is kept here, not in the per-slot flags:
    // those say only whether each slot's current player came in this way.
    login->social_slot = slot;
    // The player may answer after this menu has gone. The callback therefore captures the engine
    // instead of `this` and looks for the fbHolder of the scene then loaded.
    auto* eng = &engine();
    sdk->log_in_with_read_permissions(perms, [eng](const accounts::SocialNetworkSdk::LoginResult& r) {
        if (auto* holder = accounts::on_main_camera<fbHolder>(*eng)) holder->HandleResult(r);
    });
}

void fbHolder::HandleResult(const accounts::SocialNetworkSdk::LoginResult& result) {
    if (!result.logged_in) {
        spdlog::info("User cancelled login");
        return;
    }
    if (login) login->OnFacebookLoginButtonClick(result.access_token, result.user_id);
}
