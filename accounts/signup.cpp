/*
 * Runs the sign-up form from the button press to the return to the panel the player came from.
 * OnSignUpButtonClick checks the e-mail, starts the backend call with a callback and arms the busy
 * limit that update tests each frame. The result methods take the Loading display down; on success
 * the two record documents are also inserted and the rules panel is shown. Both ways back depend
 * on the stored LastLoginPanelName.
 */
#include "accounts/signup.h"

#include <regex>

#include "accounts/account_backend.h"
#include "accounts/account_callbacks.h"
#include "accounts/account_ui.h"
#include "accounts/login.h"
#include "accounts/player_records.h"
#include "core/game_constants.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

using accounts::clear;
using accounts::set_text;
using accounts::show;

bool accounts::is_valid_signup_email(std::string_view email) {
    // Static, so the pattern is compiled once. The whole text must match: a domain of site.co.uk
    // passes as a label plus two parts, while site.info fails because its last part has four
    // characters.
    static const std::regex pattern(R"(^([\w\.\-]+)@([\w\-]+)((\.(\w){2,3})+)$)");
    return std::regex_match(email.begin(), email.end(), pattern);
}

void Signup::start() { accounts::client(engine()); }

void Signup::update() {
    // checkTimer and time are set by OnSignUpButtonClick once a call is under way.
    if (accounts::busy_limit_passed(checkTimer, time, Loading, engine().time().delta_time()))
        set_text(popUpSUText, accounts::no_connection_message);
}

void Signup::OnSignUpButtonClick() {
    userName = accounts::text_of(usernameIF);
    pwd = accounts::text_of(passwordIF);
    emailId = accounts::text_of(emailIf);
    // Tested before the client is used, so a bad address starts no call. Only the e-mail field is
    // emptied; the name and password stay for the next try.
    if (!accounts::is_valid_signup_email(emailId)) {
        set_text(popUpSUText, "Invalid Email");
        clear(emailIf);
        return;
    }
    // The name and password go as typed; the client refuses a blank one at once,
    // which the player sees as "Invalid Email".
    backend::Client* c = accounts::client(engine());
    // The null test comes first because UserService takes a reference to the client. A refused
    // call returns before the busy limit is armed.
    if (!c || !backend::UserService(*c).createUser(userName, pwd, emailId, std::make_shared<SignupCallBack>(engine()))) {
        show(Loading, false);
        set_text(popUpSUText, "Invalid Email");
        return;
    }
    set_text(popUpSUText, "");
    show(Loading, true);
    checkTimer = true;
    // Starts from zero so that time left over from an earlier attempt does not count against this
    // one.
    time = 0;
}

void Signup::SignupSuccessfully(const std::string& name) {
    clear_fields();
    show(Loading, false);
    // Disarms the busy limit, so the connection message cannot follow a successful sign-up.
    checkTimer = false;
    if (OnSignUpSuccessfullSetTimer) OnSignUpSuccessfullSetTimer(name);
    show(signupPanel, false);
    show(InstructionPanel, true);
    // Both documents go into a collection called by the bare player name, which is what
    // slot_collection gives for a password login. Without a client the inserts are skipped and the
    // panels still change.
    if (auto* c = accounts::client(engine())) {
        backend::StorageService storage(*c);
        const std::string db(records::database);
        storage.insertDocument(db, name, records::new_versus_people_record(name, records::password_account_lifes),
                               std::make_shared<SignupInsertDocumentCallback>());
        storage.insertDocument(db, name, records::new_versus_computer_record(name),
                               std::make_shared<SignupInsertDocumentCallback>());
    }
    // With nothing stored the login panel is the default; a value that matches neither name opens
    // no panel.
    const std::string last = engine().prefs().get_text(PrefKeys::LastLoginPanelName, "LogInPanel");
    if (last == "LogInPanel") {
        // The message goes to the Login component's own text; if that component is not found, the
        // panel still opens.
        if (auto* login = accounts::on_main_camera<Login>(engine())) {
            accounts::set_color(login->popUpText, accounts::success_green);
            set_text(login->popUpText, "Sign Up Successful");
        }
        show(LoginPanel, true);
    } else if (last == "PAPSD_Start_Panel") {
        show(PAPSD_Panel, true);
    }
}

void Signup::UserNameAlreadtExists() {
    show(Loading, false);
    // Only the rejected field is emptied, so the player need not type the others again.
    clear(usernameIF);
    set_text(popUpSUText, "Username already Exists");
}

void Signup::EmailIDAlreadtExists() {
    show(Loading, false);
    clear(emailIf);
    set_text(popUpSUText, "Email already Exists");
}

void Signup::ClientNotAuthorized() { show(Loading, false); }

void Signup::InternalServerError() { show(Loading, false); }

// A name the backend will not take (too long, a ':' in it): said at once rather
// than left to the busy limit's connection message.
void Signup::ParametersAreInvalid() {
    show(Loading, false);
    set_text(popUpSUText, "The requested parameters are invalid");
}

void Signup::clear_fields() {
    clear(usernameIF);
    clear(passwordIF);
    clear(emailIf);
}

// Makes the same choice of panel as the end of SignupSuccessfully, without the message; a new
// panel name has to be added in both.
void Signup::return_to_login_panel() {
    const std::string last = engine().prefs().get_text(PrefKeys::LastLoginPanelName, "LogInPanel");
    if (last == "LogInPanel") show(LoginPanel, true);
    else if (last == "PAPSD_Start_Panel") show(PAPSD_Panel, true);
}

void Signup::OnBackButtonClick() {
    show(Loading, false);
    clear_fields();
    set_text(popUpSUText, "");
    show(signupPanel, false);
    return_to_login_panel();
}
