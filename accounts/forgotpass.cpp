/*
 * Sends a password reset for the typed user name and leads the player back to a login panel.
 * Sending shows the loading indicator and starts the timer; the reply arrives as
 * EmailSuccessfullySent or UserNotFound, and update() ends a wait that gets neither.
 */
#include "accounts/forgotpass.h"

#include "accounts/account_backend.h"
#include "accounts/account_callbacks.h"
#include "accounts/account_ui.h"
#include "accounts/login.h"
#include "core/game_constants.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

using accounts::clear;
using accounts::set_text;
using accounts::show;

void Forgotpass::start() { accounts::client(engine()); }

void Forgotpass::update() {
    if (accounts::busy_limit_passed(checkTimer, time, loading, engine().time().delta_time()))
        set_text(popUpFptext, accounts::no_connection_message);
}

void Forgotpass::OnSendPasswordButton() {
    const std::string name = accounts::text_of(EmailIF);
    // An empty name is refused before the indicator and the timer start, so no wait has to be
    // undone.
    if (name.empty()) {
        accounts::set_color(popUpFptext, accounts::error_red);
        set_text(popUpFptext, "Please enter your Username");
        return;
    }
    set_text(popUpFptext, "");
    show(loading, true);
    checkTimer = true;
    time = 0;
    if (auto* c = accounts::client(engine()))
        backend::UserService(*c).resetUserPassword(name, std::make_shared<ForgotpassCallBack>(engine()));
}

void Forgotpass::EmailSuccessfullySent() {
    clear(EmailIF);
    set_text(popUpFptext, "");
    show(loading, false);
    checkTimer = false;
    show(forgot_passPanel, false);
    // Login::update() keeps this name current while one of its panels is shown. It tells which
    // player's login panel was open before this one: "LogInPanel_player2" leads back to player
    // 2's, "LogInPanel" or a missing entry to player 1's.
    const std::string last = engine().prefs().get_text(PrefKeys::LastLoginPanelName, "LogInPanel");
    if (last == "LogInPanel") {
        if (auto* login = accounts::on_main_camera<Login>(engine())) {
            // The login panel's text is borrowed for this message; Login::OnLoginButtonClick turns
            // it red again before it writes there.
            accounts::set_color(login->popUpText, accounts::success_green);
            set_text(login->popUpText, "Email Sent");
        }
        show(login_panel, true);
    } else if (last == "LogInPanel_player2") {
        show(login_panelP2, true);
    }
}

void Forgotpass::UserNotFound() {
    show(loading, false);
    accounts::set_color(popUpFptext, accounts::error_red);
    set_text(popUpFptext, "User not found");
    clear(EmailIF);
}

void Forgotpass::OnBackClick() {
    set_text(popUpFptext, "");
    clear(EmailIF);
    show(forgot_passPanel, false);
    show(login_panel, true);
}
