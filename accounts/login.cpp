/*
 * Signs two players in and out and keeps the result in the preferences, from which update()
 * redraws names and buttons each frame. A password login runs from the click through
 * authenticateUser to loginSuccessfully or loginSuccessfullyp2; a social one runs through linking
 * and a record lookup to facebookUserNameDataFecth. Between request and reply, player1Loginclick
 * and social_slot hold which player is meant. A login of player 2 also starts the read of his
 * lives, and a continue click made before Player2LivesRead() is held back until then.
 */
#include "accounts/login.h"

#include <algorithm>
#include <cctype>

#include <spdlog/spdlog.h>

#include "accounts/account_backend.h"
#include "accounts/account_callbacks.h"
#include "accounts/account_ui.h"
#include "accounts/player_records.h"
#include "core/resume_choice.h"
#include "platform/backend/client.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/ui_widgets.h"

using accounts::clear;
using accounts::set_color;
using accounts::set_text;
using accounts::show;
using accounts::shown;

namespace {

// Folds byte by byte, for comparing names: "Anna" and "ANNA" become equal, while letters outside
// ASCII stay as they are in the default locale. The lambda takes unsigned char because tolower is
// undefined for negative values other than EOF.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The message for empty login fields; the last that applies stays.
std::string missing_fields_message(bool no_name, bool no_password) {
    // Both callers ask only when a field is empty; with both filled the result would be an empty
    // text.
    std::string m;
    if (no_name) m = "Please fill the Username";
    if (no_password) m = "Please fill the Password";
    if (no_name && no_password) m = "Please fill the Username and Password";
    return m;
}

}  // namespace

void Login::start() {
    accounts::client(engine());
    // A stored name replaces the login: the menu opens at the mode selection until LogOutClick
    // deletes the key.
    const bool remembered = accounts::player1_signed_in(engine().prefs());
    if (RemembermeToggle) RemembermeToggle->set_is_on(remembered);
    show(LoginPanel, !remembered);
    show(ModeSelectionPanel, remembered);
}

void Login::update() {
    if (accounts::busy_limit_passed(checkTimer, time, Loading, engine().time().delta_time())) {
        // The message goes to the login panel that is open; with neither open the wait ends
        // without a text.
        if (shown(LoginPanel)) set_text(popUpText, accounts::no_connection_message);
        else if (shown(LoginPanelP2)) set_text(popUptextLogInP2, accounts::no_connection_message);
    }

    auto& prefs = engine().prefs();
    // Player 2 counts as signed in by this flag, not by his stored name. Both ways of logging him
    // in set it, which swaps his two buttons for ContinueButton on the next update.
    const bool p2_ready = prefs.get_int(PrefKeys::loadlastgame, 0) == PrefKeys::loadlastgame_continue;
    set_text(usernameP2, p2_ready ? prefs.get_text(PrefKeys::Player2, "Player2") : "Player2 is not logged in");
    show(LogInP2button, !p2_ready);
    show(SignUpP2button, !p2_ready);
    show(ContinueButton, p2_ready);
    const bool p1_in = accounts::player1_signed_in(prefs);
    const std::string p1 = p1_in ? prefs.get_text(PrefKeys::Player1, "") : std::string();
    set_text(usernameP1, p1_in ? p1 : "Player1 is not logged in");
    set_text(signedInAs, p1_in ? "Signed in as " + p1 : "");

    // A later test overrides an earlier one.
    std::string_view last;
    if (shown(LoginPanel)) last = "LogInPanel";
    if (shown(PAPSD_Start_Panel)) last = "PAPSD_Start_Panel";
    if (shown(LoginPanelP2)) last = "LogInPanel_player2";
    // Written only on a change, as this runs every frame. While none of the three panels is shown
    // `last` is empty and the old name stays, so Forgotpass can still read where the player came
    // from.
    if (!last.empty() && prefs.get_text(PrefKeys::LastLoginPanelName, "") != last)
        prefs.set_text(PrefKeys::LastLoginPanelName, last);
}

// ---- password logins -------------------------------------------------------

void Login::OnLoginButtonClick() {
    set_text(popUpText, "");
    set_color(popUpText, accounts::error_red);
    const std::string name = accounts::text_of(usernameIF), password = accounts::text_of(passwordIF);
    if (name.empty() || password.empty()) {
        set_text(popUpText, missing_fields_message(name.empty(), password.empty()));
        return;
    }
    // Changed only after the field tests, so a refused click does not turn a pending reply for
    // player 2 over to player 1.
    player1Loginclick = true;
    show(Loading, true);
    checkTimer = true;
    time = 0;
    if (auto* c = accounts::client(engine()))
        backend::UserService(*c).authenticateUser(name, password, std::make_shared<LoginCallBack>(engine()));
}

void Login::OnLoginButtonP2Click() {
    set_text(popUpText, "");
    set_color(popUpText, accounts::error_red);
    set_text(popUptextLogInP2, "");
    const std::string name = accounts::text_of(usernameIF_P2), password = accounts::text_of(passwordIF_P2);
    if (name.empty() || password.empty()) {
        set_text(popUptextLogInP2, missing_fields_message(name.empty(), password.empty()));
        return;
    }
    // One account may not fill both slots: with "Anna" stored for player 1, a typed "ANNA" is
    // refused without a call. With no player 1 stored the left side is empty and cannot equal the
    // name, which was tested above.
    if (lower(engine().prefs().get_text(PrefKeys::Player1, "")) == lower(name)) {
        set_text(popUptextLogInP2, "You can not play with same user");
        clear_player2_fields();
        return;
    }
    player1Loginclick = false;
    show(Loading, true);
    checkTimer = true;
    time = 0;
    if (auto* c = accounts::client(engine()))
        backend::UserService(*c).authenticateUser(name, password, std::make_shared<LoginCallBack>(engine()));
}

void Login::loginSuccessfully(const std::string& name) {
    clear_player1_fields();
    // Must come before after_player1_login(), which reads the name back from the preferences to
    // set the acting user.
    engine().prefs().set_text(PrefKeys::Player1, name);
    records::note_password_login(engine().prefs(), 1);
    after_player1_login();
    show(Loading, false);
    checkTimer = false;
    show(LoginPanel, false);
    show(ModeSelectionPanel, true);
    // Registration is started only while this key is absent. LogOutClick deletes the key, so the
    // next player to log in is registered again.
    if (!engine().prefs().has_key(PrefKeys::RegforPush) && startPushRegistration) startPushRegistration();
}

void Login::after_player1_login() {
    // The acting user is set before the hook runs, so that calls made by the hook without a user
    // name can already go out for player 1.
    accounts::act_as_player1(engine());
    if (player1SignedIn) player1SignedIn();
}

void Login::loginSuccessfullyp2(const std::string& name) {
    clear_player2_fields();
    auto& prefs = engine().prefs();
    // The backend may know a name typed another way (other letter forms fold to
    // one account): tested again on the name it answers with.
    if (lower(prefs.get_text(PrefKeys::Player1, "")) == lower(name)) {
        // Nothing has been stored at this point, so an earlier player 2 and his flag stay as they
        // were.
        show(Loading, false);
        checkTimer = false;
        set_text(popUptextLogInP2, "You can not play with same user");
        return;
    }
    prefs.set_text(PrefKeys::Player2, name);
    prefs.set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_continue);
    records::note_password_login(prefs, 2);
    show(LoginPanelP2, false);
    show(PAPSD_Start_Panel, true);
    show(Loading, false);
    checkTimer = false;
    accounts::act_as_player1(engine());
    start_player2_lives_read();
}

void Login::start_player2_lives_read() {
    // A continue click still waiting for an earlier player 2 must not start a game with the new
    // one.
    continueWhenPlayer2LivesRead = false;
    // Without a hook nobody would report the lives, so nothing is marked as pending and the stored
    // count is used as it is.
    if (!player2SignedIn) return;
    // Lives left by an earlier player 2 must not pass for this one's; until a new count is stored,
    // readers get their default.
    engine().prefs().delete_key(PrefKeys::lifesleftp2);
    // Set before the hook is called: if the hook answers at once, a later assignment would mark
    // the finished read as pending again.
    player2LivesPending = true;
    player2SignedIn();
}

// To be called once the new count is in the preferences, because a held-back click is repeated
// from here and reads it at once. The pending flag has to be cleared first, or the repeated click
// would only wait again.
void Login::Player2LivesRead() {
    player2LivesPending = false;
    if (!continueWhenPlayer2LivesRead) return;
    continueWhenPlayer2LivesRead = false;
    show(Loading, false);
    OnContinueButtonClick();
}

// ---- failures of a login ---------------------------------------------------

engine::UiText* Login::pending_message() const { return player1Loginclick ? popUpText : popUptextLogInP2; }

void Login::ParametersAreInvalid() {
    show(Loading, false);
    clear_player1_fields();
    set_text(pending_message(), "The requested parameters are invalid");
}

void Login::ClientIsNotAuthorized() {
    show(Loading, false);
    clear_player1_fields();
    set_text(pending_message(), "Client Is Not Authorized");
}

void Login::InternalServerError() {
    show(Loading, false);
    set_text(pending_message(), "Internal Server Error Please Try Again");
}

void Login::UserdoesNotExist() {
    show(Loading, false);
    clear_player1_fields();
    set_text(pending_message(), "User Not Found");
}

void Login::UsernamePasswordnotmatched() {
    show(Loading, false);
    set_text(pending_message(), "Please check entered Username/Password");
    // Only the password is emptied; the name stays for another try.
    clear(player1Loginclick ? passwordIF : passwordIF_P2);
}

// ---- panel switches --------------------------------------------------------

void Login::clear_player1_fields() {
    clear(usernameIF);
    clear(passwordIF);
}

void Login::clear_player2_fields() {
    clear(usernameIF_P2);
    clear(passwordIF_P2);
}

void Login::OnSignupButtonClick() {
    show(Loading, false);
    clear_player1_fields();
    set_text(popUpText, "");
    show(LoginPanel, false);
    show(SignUpPanel, true);
    set_color(popUpText, accounts::error_red);
}

void Login::OnForgotPasswordButtonClick() {
    clear_player1_fields();
    set_text(popUpText, "");
    // Both login panels are hidden, as this button handler does not ask which of them is open.
    show(LoginPanel, false);
    show(LoginPanelP2, false);
    show(forgotPassPanel, true);
}

void Login::OnLoginPannelOpenerButtonClick() {
    show(PAPSD_Start_Panel, false);
    show(LoginPanelP2, true);
}

void Login::OnSignupPannelOpenerButtonClick() {
    set_text(popUptextLogInP2, "");
    clear_player2_fields();
    show(PAPSD_Start_Panel, false);
    show(SignUpPanel, true);
}

void Login::LogOutClick() {
    auto& prefs = engine().prefs();
    // Read before the key is deleted, since the sign-out below needs the name. An empty one means
    // that nobody was signed in, and no call is made.
    const std::string name = prefs.get_text(PrefKeys::Player1, "");
    prefs.delete_key(PrefKeys::Player1);
    prefs.delete_key(PrefKeys::RegforPush);
    // The device forgets the player's session too, so nobody can act for him from here.
    if (auto* c = backend::Client::global(); c && !name.empty()) c->sign_out(name);
    show(LoginPanel, true);
    show(ModeSelectionPanel, false);
    clear_player1_fields();
}

// ---- the same-device start and the resume question -------------------------

void Login::OnContinueButtonClick() {
    auto& prefs = engine().prefs();
    // The count was deleted when the read began and would give 0 now, so player 2 would wrongly be
    // reported out of lives. The click is remembered instead, and Player2LivesRead() repeats it.
    if (player2LivesPending) {
        show(Loading, true);
        continueWhenPlayer2LivesRead = true;
        return;
    }
    // A missing count is treated like 0: at least one life must be stored for the game to start.
    if (prefs.get_int(PrefKeys::lifesleftp2, 0) <= 0) {
        set_text(WarningText, prefs.get_text(PrefKeys::Player2, "Player2") + " is out of lives");
        show(warningPanel, true);
        return;
    }
    const std::string p1 = prefs.get_text(PrefKeys::Player1, "Player1"), p2 = prefs.get_text(PrefKeys::Player2, "Player2");
    // The default texts stand for an empty slot here, so a missing name on either side ends the
    // click before Loading is shown.
    if (p1 == "Player1" || p2 == "Player2") return;
    show(Loading, true);
    accounts::LoginClassFields::isSaveLoadYes = false;
    engine().load_scene_async(SceneNames::SameDevice);
}

void Login::SaveLoadYes() {
    // While Loading is shown a wait is already under way, so a second answer to the question is
    // dropped.
    if (shown(Loading)) return;
    show(Loading, true);
    resume_choice::SaveLoadYes(engine());
}

void Login::SaveLoadNo() {
    if (shown(Loading)) return;
    // In this mode the player stays in the menu and goes on from the start panel. Loading is left
    // hidden, because once shown it would block both answers the next time.
    if (menu::PlayModeSelectionClassFields::modename == ModeNames::SameDevice) {
        resume_choice::SaveLoadNo(engine());
        show(PAPSD_Start_Panel, true);
        show(SaveLoadPanel, false);
    } else {
        show(Loading, true);
        resume_choice::SaveLoadNo(engine());
    }
}

// ---- the social-network login ----------------------------------------------

void Login::OnFacebookLoginButtonClick(const std::string& access_token, const std::string& user_id) {
    // Neither Loading nor the timer is started for this call, so a failed link, which is only
    // logged, leaves the panels as they were.
    if (auto* c = accounts::client(engine()))
        backend::SocialService(*c).linkSocialAccount(user_id, access_token, std::make_shared<Facebookcallback>(engine()));
}

void Login::facebookLoginSuccessfully(const std::string& first_name, const std::string& id) {
    // Name and id are kept for the lookup's reply, which brings a document but neither of them;
    // facebookUserNameDataFecth builds the same collection name from the two.
    facebookusename = first_name;
    facebookuserid = id;
    if (auto* c = accounts::client(engine()))
        backend::StorageService(*c).findDocuments(std::string(records::database),
                                                  records::social_collection(first_name, id),
                                                  std::string(records::people_key), first_name,
                                                  std::make_shared<FacebookDataFetchCallback>(engine()));
}

void Login::facebookUserNameDataFecth(const std::string& document, const std::string& /*document_id*/) {
    auto& prefs = engine().prefs();
    const std::string collection = records::social_collection(facebookusename, facebookuserid);
    // An empty text means that the account has no record yet. The inserts are sent without
    // waiting, and the sign-in below goes on whatever they answer.
    if (document.empty()) {
        // A new account: its two records, in this order.
        if (auto* c = accounts::client(engine())) {
            backend::StorageService storage(*c);
            storage.insertDocument(std::string(records::database), collection,
                                   records::new_versus_people_record(facebookusename, records::social_account_lifes),
                                   std::make_shared<FacebookuserInsertDocumentCallback>());
            storage.insertDocument(std::string(records::database), collection,
                                   records::new_versus_computer_record(facebookusename),
                                   std::make_shared<FacebookuserInsertDocumentCallback>());
        }
    }
    records::note_social_login(prefs, social_slot, facebookuserid);
    // The slot was chosen by the button in fbHolder. Slot 1 leads to the mode selection, while
    // player 2 also needs the flag that update() tests and returns to the start panel.
    if (social_slot == 1) {
        prefs.set_text(PrefKeys::Player1, facebookusename);
        show(Loading, false);
        show(LoginPanel, false);
        show(ModeSelectionPanel, true);
    } else {
        prefs.set_text(PrefKeys::Player2, facebookusename);
        prefs.set_int(PrefKeys::loadlastgame, PrefKeys::loadlastgame_continue);
        show(LoginPanelP2, false);
        show(PAPSD_Start_Panel, true);
        show(Loading, false);
    }
    after_player1_login();
    // Started after Player2 has been stored, so that the hook can find the new name there.
    if (social_slot == 2) start_player2_lives_read();
    if (!prefs.has_key(PrefKeys::RegforPush) && startPushRegistration) startPushRegistration();
}
