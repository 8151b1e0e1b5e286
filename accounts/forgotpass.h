#pragma once
// The forgotten-password panel of the menu scene, on "Main Camera": the
// backend mails the account's owner a one-time link to a page where a new
// password is chosen (the mail holds a link, never a password).
#include "platform/engine/component.h"

namespace engine {
class GameObject;
class UiInputField;
class UiText;
}  // namespace engine

class Forgotpass : public engine::Component {
public:
    engine::UiInputField* EmailIF = nullptr;  // takes the user name
    engine::GameObject *login_panel = nullptr, *login_panelP2 = nullptr, *forgot_passPanel = nullptr,
                       *loading = nullptr;
    engine::UiText* popUpFptext = nullptr;
    bool checkTimer = false;
    float time = 0;

    void start() override;
    void update() override;

    void OnSendPasswordButton();
    void OnBackClick();
    void EmailSuccessfullySent();
    void UserNotFound();
};
