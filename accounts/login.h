#pragma once
// Sign-in of the two local players on the menu scene "_PlayingMode", on the
// object "Main Camera". Player 1 signs in on the login panel and stays signed in
// across launches until Log out ("Player1" holds his name; while it holds the
// NobodySignedIn value nobody is). Player 2 signs in on his own panel, from the
// same-device start panel, for each same-device game. Also the start panel's
// Continue and the resume question's two answers.
#include <functional>
#include <string>

#include "core/game_constants.h"
#include "platform/engine/component.h"

namespace engine {
class GameObject;
class UiButton;
class UiInputField;
class UiText;
class UiToggle;
}  // namespace engine

class Login : public engine::Component, public accounts::LoginClassFields {
public:
    // --- panels and widgets (set by the scene)
    engine::GameObject *SignUpPanel = nullptr, *LoginPanel = nullptr, *LoginPanelP2 = nullptr,
                       *PAPSD_Start_Panel = nullptr, *ModeSelectionPanel = nullptr, *forgotPassPanel = nullptr,
                       *SaveLoadPanel = nullptr, *Loading = nullptr, *warningPanel = nullptr;
    engine::GameObject *LogInP2button = nullptr, *SignUpP2button = nullptr, *ContinueButton = nullptr;
    engine::UiToggle* RemembermeToggle = nullptr;
    engine::UiText *usernameP1 = nullptr, *usernameP2 = nullptr, *popUpText = nullptr, *popUptextLogInP2 = nullptr,
                   *WarningText = nullptr;
    // The home screen's "Signed in as ..." line.
    engine::UiText* signedInAs = nullptr;
    engine::UiInputField *usernameIF = nullptr, *passwordIF = nullptr, *usernameIF_P2 = nullptr,
                         *passwordIF_P2 = nullptr;

    // What else a sign-in sets going, wired by the scene: for player 1 the
    // main-menu start-up (which makes the lives calls), then push registration
    // while "RegforPush" is absent; for player 2 his lives record.
    std::function<void()> player1SignedIn, startPushRegistration, player2SignedIn;
    // Player 2's lives lookup has ended (answered or failed): a Continue
    // pressed while it ran goes on now.
    void Player2LivesRead();

    // --- state
    bool player1Loginclick = false;  // the pending password login is player 1's
    bool checkTimer = false;
    float time = 0;
    std::string facebookusename, facebookuserid;
    // Player 2's lives are being read for the player who just signed in; a
    // Continue pressed meanwhile waits for them instead of reading the last
    // player's count (or none) as his.
    bool player2LivesPending = false;
    bool continueWhenPlayer2LivesRead = false;

    void start() override;
    void update() override;

    // --- buttons
    void OnLoginButtonClick();
    void OnLoginButtonP2Click();
    void OnSignupButtonClick();
    void OnForgotPasswordButtonClick();
    void OnLoginPannelOpenerButtonClick();
    void OnSignupPannelOpenerButtonClick();
    void LogOutClick();
    void OnContinueButtonClick();
    void SaveLoadYes();
    void SaveLoadNo();

    // --- results of the backend calls
    void loginSuccessfully(const std::string& name);
    void loginSuccessfullyp2(const std::string& name);
    void UsernamePasswordnotmatched();
    void ParametersAreInvalid();
    void ClientIsNotAuthorized();
    void InternalServerError();
    void UserdoesNotExist();

    // --- the social-network login (the SDK reports through fbHolder)
    void OnFacebookLoginButtonClick(const std::string& access_token, const std::string& user_id);
    void facebookLoginSuccessfully(const std::string& first_name, const std::string& id);
    void facebookUserNameDataFecth(const std::string& document, const std::string& document_id);
    // The slot whose social login is under way (1 or 2), set by fbHolder.
    int social_slot = 1;

private:
    // Reads the lives of the player 2 who just signed in (his own, not the last one's).
    void start_player2_lives_read();
    engine::UiText* pending_message() const;
    void clear_player1_fields();
    void clear_player2_fields();
    void after_player1_login();
};

