#pragma once
// The turn indicator: the logo and name of the player to move are bright, the
// other's dimmed. The versus-computer and online twins listen to their own
// scene's events (they override `sources()`), the rest is shared.
#include "platform/engine/component.h"
#include "platform/engine/events.h"

namespace engine {
class UiImage;
class UiText;
}  // namespace engine

class FrogLogoColorAlphaBehaviour : public engine::Component {
public:
    engine::UiImage *greenFrogP1 = nullptr, *orangeFrogP1 = nullptr, *greenFrogP2 = nullptr, *orangeFrogP2 = nullptr;
    engine::UiText *Player1Name = nullptr, *Player2Name = nullptr;
    engine::UiImage *player1FrogLogo = nullptr, *player2FrogLogo = nullptr;

    void on_enable() override;
    void on_disable() override;

    void AssignFrogLogoImage();
    void GlowPlayer1FrogLogo();
    void GlowPlayer2FrogLogo();
    static void ChangeAlphaOfImage(engine::UiImage* image, float alphaVal);

protected:
    struct Sources {
        engine::Event<>* colour_assigned;
        engine::Event<>* highlight_player1;
        engine::Event<>* highlight_player2;
    };
    // The events of this scene's victory component and controller.
    virtual Sources sources() const;

private:
    Sources subscribed_{};
    engine::SubscriptionId ids_[3] = {0, 0, 0};
};
