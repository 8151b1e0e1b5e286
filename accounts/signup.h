#pragma once
// Sign-up on the menu scene, on "Main Camera": a user name, a password and an
// e-mail address make a new account with its two record documents. Sign-up
// does not sign the new player in; it returns to the login panel it came from
// ("LastLoginPanelName") after showing the rules.
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/component.h"

namespace engine {
class GameObject;
class UiInputField;
class UiText;
}  // namespace engine

class Signup : public engine::Component {
public:
    engine::UiInputField *usernameIF = nullptr, *passwordIF = nullptr, *emailIf = nullptr;
    engine::GameObject *signupPanel = nullptr, *LoginPanel = nullptr, *PAPSD_Panel = nullptr,
                       *InstructionPanel = nullptr, *Loading = nullptr;
    engine::UiText* popUpSUText = nullptr;
    bool checkTimer = false;
    float time = 0;
    std::string userName, pwd, emailId;
    // The new account's lives timer (TimerForLives.OnSignUpSuccessfullSetTimer), wired by the scene.
    std::function<void(const std::string&)> OnSignUpSuccessfullSetTimer;

    void start() override;
    void update() override;

    void OnSignUpButtonClick();
    void OnBackButtonClick();
    void SignupSuccessfully(const std::string& name);
    void UserNameAlreadtExists();
    void EmailIDAlreadtExists();
    void ClientNotAuthorized();
    void InternalServerError();
    void ParametersAreInvalid();

private:
    void clear_fields();
    void return_to_login_panel();
};

// The sign-up's e-mail test: word characters, dots and hyphens, an at sign, a
// domain label, then one or more parts of a dot and two or three word characters.
namespace accounts {
bool is_valid_signup_email(std::string_view email);
}  // namespace accounts
