/*
 * Tests the three typed passwords on the device, sends the change for the stored player 1 and
 * shows the outcome in popUpCpText. A submit shows Loading and starts the timer. The reply hides
 * Loading again through one of the public result methods, or update() does so once the busy limit
 * has passed.
 */
#include "accounts/change_password.h"

#include "accounts/account_backend.h"
#include "accounts/account_callbacks.h"
#include "accounts/account_ui.h"
#include "core/game_constants.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

using accounts::clear;
using accounts::set_text;
using accounts::show;

void ChangePassword::start() { accounts::client(engine()); }

void ChangePassword::update() {
    // data() can serve as a C string here because the constant views a whole literal, which ends
    // in a null character.
    if (accounts::busy_limit_passed(checkTimer, time, Loading, engine().time().delta_time()))
        refuse(accounts::no_connection_message.data());
}

void ChangePassword::OnChangePasswordClick() { show(ChangePasswordPanel, true); }

// Closes the panel only: a request already sent goes on, and its reply still writes to
// popUpCpText.
void ChangePassword::OnCancelClick() {
    show(ChangePasswordPanel, false);
    clear_fields();
    set_text(popUpCpText, "");
}

void ChangePassword::OnSubmitButtonClick() {
    const std::string old_text = accounts::text_of(oldpassword), new_text = accounts::text_of(newpassword),
                      confirm = accounts::text_of(confirmpassword);
    // The tests come before Loading and the timer are touched, so a refused submit leaves no wait
    // behind.
    if (old_text.empty() || new_text.empty() || confirm.empty()) return refuse("Inputfields can not be empty");
    // A new password equal to the old one changes nothing: refused without a call.
    if (new_text != confirm || old_text == new_text) {
        refuse("New password and confirm password does not match");
        clear_fields();
        return;
    }
    set_text(popUpCpText, "");
    show(Loading, true);
    checkTimer = true;
    // Each request counts from zero; 25 seconds left over from an earlier one would end this wait
    // after little more than 5.
    time = 0;
    if (auto* c = accounts::client(engine()))
        backend::UserService(*c).replaceUserPassword(engine().prefs().get_text(PrefKeys::Player1, "Player1"), old_text,
                                                     new_text, std::make_shared<CahngepasswordCallback>(engine()));
}

void ChangePassword::ChangedSuccessfully() {
    show(Loading, false);
    checkTimer = false;
    accounts::set_color(popUpCpText, accounts::success_green);
    set_text(popUpCpText, "Password has been successfully changed");
    clear_fields();
}

void ChangePassword::OldPasswordNotMatched() {
    show(Loading, false);
    refuse("Old Password does not match");
    clear_fields();
}

void ChangePassword::ClientIsNotAuthorized() {
    show(Loading, false);
    refuse("Client Is Not Authorized");
}

void ChangePassword::InternalServerError() {
    show(Loading, false);
    refuse("Internal Server Error Please Try Again");
}

// Sets colour and text together, since a success before this one has left the shared text green.
void ChangePassword::refuse(const char* message) {
    accounts::set_color(popUpCpText, accounts::error_red);
    set_text(popUpCpText, message);
}

void ChangePassword::clear_fields() {
    clear(oldpassword);
    clear(newpassword);
    clear(confirmpassword);
}
