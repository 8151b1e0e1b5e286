#pragma once
// The replies of the account calls. Each finds the component it reports to on
// "Main Camera" of the scene loaded when the reply arrives, so a reply that
// comes after the menu has gone reaches nothing. Failures are told apart by
// the application error code alone.
#include "platform/backend/backend_types.h"

namespace engine {
class Engine;
}

// authenticateUser: to Login, for player 1 or 2 as Login.player1Loginclick says.
class LoginCallBack final : public backend::Callback {
public:
    explicit LoginCallBack(engine::Engine& engine) : engine_(engine) {}
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;

private:
    engine::Engine& engine_;
};

// createUser: to Signup.
class SignupCallBack final : public backend::Callback {
public:
    explicit SignupCallBack(engine::Engine& engine) : engine_(engine) {}
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;

private:
    engine::Engine& engine_;
};

// The record inserts of a sign-up: only logged.
class SignupInsertDocumentCallback final : public backend::Callback {
public:
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;
};

// resetUserPassword: to Forgotpass.
class ForgotpassCallBack final : public backend::Callback {
public:
    explicit ForgotpassCallBack(engine::Engine& engine) : engine_(engine) {}
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;

private:
    engine::Engine& engine_;
};

// replaceUserPassword: to ChangePassword.
class CahngepasswordCallback final : public backend::Callback {
public:
    explicit CahngepasswordCallback(engine::Engine& engine) : engine_(engine) {}
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;

private:
    engine::Engine& engine_;
};

// linkSocialAccount: to Login.facebookLoginSuccessfully; a failure is ignored.
class Facebookcallback final : public backend::Callback {
public:
    explicit Facebookcallback(engine::Engine& engine) : engine_(engine) {}
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;

private:
    engine::Engine& engine_;
};

// The record lookup of a social login: the first document, or two empty texts
// when the account has none yet (2601); other failures are ignored.
class FacebookDataFetchCallback final : public backend::Callback {
public:
    explicit FacebookDataFetchCallback(engine::Engine& engine) : engine_(engine) {}
    void on_success(const backend::Response& response) override;
    void on_failure(const backend::BackendError& error) override;

private:
    engine::Engine& engine_;
};

// The record inserts of a first social login: the reply is ignored.
class FacebookuserInsertDocumentCallback final : public backend::Callback {
public:
    void on_success(const backend::Response&) override {}
    void on_failure(const backend::BackendError&) override {}
};
