#pragma once
// The change-password panel of the menu scene, on "Main Camera": the signed-in
// player 1 replaces his password. Each message is coloured for what it says:
// green for the change done, red for every refusal.
#include "platform/engine/component.h"

namespace engine {
class GameObject;
class UiInputField;
class UiText;
}  // namespace engine

class ChangePassword : public engine::Component {
public:
    engine::GameObject *Loading = nullptr, *ChangePasswordPanel = nullptr;
    engine::UiText* popUpCpText = nullptr;
    engine::UiInputField *oldpassword = nullptr, *newpassword = nullptr, *confirmpassword = nullptr;
    bool checkTimer = false;
    float time = 0;

    void start() override;
    void update() override;

    void OnChangePasswordClick();
    void OnCancelClick();
    void OnSubmitButtonClick();
    void ChangedSuccessfully();
    void OldPasswordNotMatched();
    void ClientIsNotAuthorized();
    void InternalServerError();

private:
    void clear_fields();
    void refuse(const char* message);
};
