#pragma once
// The social-network login of the menu scene. fbHolder drives the social
// network's SDK (an interface: the program installs one where the platform has
// it) and reports a logged-in user to Login, which links the account with the
// backend and signs the slot's player in. Without an SDK the social buttons
// are hidden and nothing here runs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/component.h"

namespace engine {
class Engine;
class GameObject;
}  // namespace engine

class Login;

namespace accounts {

// What the game asks of the social network's SDK.
class SocialNetworkSdk {
public:
    struct LoginResult {
        bool logged_in = false;
        std::string access_token;
        std::string user_id;
    };
    virtual ~SocialNetworkSdk() = default;
    virtual bool is_initialized() const = 0;
    // `on_visibility(false)` while the game is hidden, true once it is shown again.
    virtual void initialize(std::function<void()> on_init_done, std::function<void(bool shown)> on_visibility) = 0;
    virtual bool is_logged_in() const = 0;
    virtual void activate_app() = 0;
    // Asks the player to log in; the result comes later, once.
    virtual void log_in_with_read_permissions(const std::vector<std::string>& permissions,
                                              std::function<void(const LoginResult&)> on_result) = 0;
};

}  // namespace accounts

class fbHolder : public engine::Component {
public:
    Login* login = nullptr;
    std::vector<std::string> perms{"public_profile", "email", "user_friends"};
    // The SDK (set by the scene from what the program installed; null: none).
    std::shared_ptr<accounts::SocialNetworkSdk> sdk;
    // The two social buttons, hidden when there is no SDK.
    std::vector<engine::GameObject*> socialButtons;

    void start() override;
    void OnFbButtonClickPlayer1();
    void OnFbButtonClickPlayer2();
    void HandleResult(const accounts::SocialNetworkSdk::LoginResult& result);

    // The SDK a game offers to its menu scenes (null: none), kept per engine.
    static std::shared_ptr<accounts::SocialNetworkSdk> installed(engine::Engine& engine);
    static void install(engine::Engine& engine, std::shared_ptr<accounts::SocialNetworkSdk> sdk);

private:
    void log_in_for(int slot);
};
