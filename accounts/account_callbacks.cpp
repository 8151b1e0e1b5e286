/*
 * Turns backend replies into calls on the menu components, or only into log lines. The callbacks
 * that report to a component hold nothing but a reference to the engine, so they may outlive the
 * scene that sent the request, but not the engine itself. A success passes on what the response
 * says, and a failure is mapped from its code to one message method. A code without a case calls
 * nothing, and the waiting component then relies on its own timer.
 */
#include "accounts/account_callbacks.h"

#include <spdlog/spdlog.h>

#include "accounts/account_ui.h"
#include "accounts/change_password.h"
#include "accounts/forgotpass.h"
#include "accounts/login.h"
#include "accounts/signup.h"
#include "protocol/backend_protocol.h"

using protocol::ErrorCode;

namespace {
// A code without an enumerator of its own matches no case in the switches below and ends in their
// default.
ErrorCode code_of(const backend::BackendError& e) { return static_cast<ErrorCode>(e.app_error_code); }
}  // namespace

void LoginCallBack::on_success(const backend::Response& response) {
    auto* login = accounts::on_main_camera<Login>(engine_);
    if (!login) return;
    // The name as the backend spells it, whatever letter case was typed.
    if (login->player1Loginclick) login->loginSuccessfully(response.user_name);
    else login->loginSuccessfullyp2(response.user_name);
}

void LoginCallBack::on_failure(const backend::BackendError& error) {
    spdlog::info("login failed: {} {}", error.app_error_code, error.message);
    auto* login = accounts::on_main_camera<Login>(engine_);
    if (!login) return;
    // These handlers take no slot: Login picks player 1's or player 2's message text from
    // player1Loginclick, which still holds the value of the last login that was sent.
    switch (code_of(error)) {
        case ErrorCode::InvalidParameters: login->ParametersAreInvalid(); break;
        case ErrorCode::NotAuthorized: login->ClientIsNotAuthorized(); break;
        case ErrorCode::InternalError: login->InternalServerError(); break;
        // Two codes lead to one outcome: whichever of them arrives, the player reads "User Not
        // Found".
        case ErrorCode::UserNotFound:
        case ErrorCode::OtherUserNotFound: login->UserdoesNotExist(); break;
        case ErrorCode::PasswordMismatch: login->UsernamePasswordnotmatched(); break;
        default: break;  // the busy limit reports it
    }
}

void SignupCallBack::on_success(const backend::Response& response) {
    if (auto* signup = accounts::on_main_camera<Signup>(engine_)) signup->SignupSuccessfully(response.user_name);
}

void SignupCallBack::on_failure(const backend::BackendError& error) {
    spdlog::info("sign-up failed: {} {}", error.app_error_code, error.message);
    auto* signup = accounts::on_main_camera<Signup>(engine_);
    if (!signup) return;
    switch (code_of(error)) {
        case ErrorCode::UserNameTaken: signup->UserNameAlreadtExists(); break;
        case ErrorCode::EmailTaken: signup->EmailIDAlreadtExists(); break;
        case ErrorCode::NotAuthorized: signup->ClientNotAuthorized(); break;
        case ErrorCode::InternalError: signup->InternalServerError(); break;
        case ErrorCode::InvalidParameters: signup->ParametersAreInvalid(); break;
        default: break;
    }
}

// This class has no engine reference, so neither a stored record nor a lost one changes anything
// on screen.
void SignupInsertDocumentCallback::on_success(const backend::Response& response) {
    spdlog::info("record inserted into {}", response.collection_name);
}

void SignupInsertDocumentCallback::on_failure(const backend::BackendError& error) {
    spdlog::warn("record insert failed: {} {}", error.app_error_code, error.message);
}

void ForgotpassCallBack::on_success(const backend::Response&) {
    if (auto* f = accounts::on_main_camera<Forgotpass>(engine_)) f->EmailSuccessfullySent();
}

void ForgotpassCallBack::on_failure(const backend::BackendError& error) {
    spdlog::info("password reset failed: {} {}", error.app_error_code, error.message);
    auto* f = accounts::on_main_camera<Forgotpass>(engine_);
    // An unknown user is the one failure with a message of its own. After another code the loading
    // indicator stays up until Forgotpass has counted past 30 seconds and shows the connection
    // message.
    if (f && code_of(error) == ErrorCode::UserNotFound) f->UserNotFound();
}

void CahngepasswordCallback::on_success(const backend::Response&) {
    if (auto* c = accounts::on_main_camera<ChangePassword>(engine_)) c->ChangedSuccessfully();
}

void CahngepasswordCallback::on_failure(const backend::BackendError& error) {
    spdlog::info("password change failed: {} {}", error.app_error_code, error.message);
    auto* c = accounts::on_main_camera<ChangePassword>(engine_);
    if (!c) return;
    // The cases differ in what stays typed: a wrong old password empties the three fields, while
    // the other two leave them filled for another submit.
    switch (code_of(error)) {
        case ErrorCode::NotAuthorized: c->ClientIsNotAuthorized(); break;
        case ErrorCode::InternalError: c->InternalServerError(); break;
        case ErrorCode::OldPasswordMismatch: c->OldPasswordNotMatched(); break;
        default: break;
    }
}

// The middle step of a social login: with this name and id Login looks up the account's record,
// and that reply comes to FacebookDataFetchCallback.
void Facebookcallback::on_success(const backend::Response& response) {
    if (auto* login = accounts::on_main_camera<Login>(engine_))
        login->facebookLoginSuccessfully(response.first_name, response.social_id);
}

void Facebookcallback::on_failure(const backend::BackendError& error) {
    spdlog::info("social link failed: {} {}", error.app_error_code, error.message);
}

void FacebookDataFetchCallback::on_success(const backend::Response& response) {
    auto* login = accounts::on_main_camera<Login>(engine_);
    if (!login) return;
    // A success without documents counts as "no record yet", like the failure handled below.
    if (response.documents.empty()) login->facebookUserNameDataFecth("", "");
    else login->facebookUserNameDataFecth(response.documents.front().json, response.documents.front().id);
}

void FacebookDataFetchCallback::on_failure(const backend::BackendError& error) {
    // Other failures must stop here. Going on with empty texts would make Login insert new records
    // for an account that may already have them.
    if (code_of(error) != ErrorCode::NoDocumentFound) return;
    if (auto* login = accounts::on_main_camera<Login>(engine_)) login->facebookUserNameDataFecth("", "");
}
