/*
 * Shows whose turn it is by brightening one player's logo and name and dimming the other's. While
 * enabled, the component listens to three events. The colour assignment settles which of each
 * player's two logo images counts, and the two highlight events then act on that choice. A
 * highlight that finds a logo still null skips it but recolours the names.
 */
#include "core/frog_logo_color_alpha_behaviour.h"

#include "core/frog_controller.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/ui_widgets.h"

FrogLogoColorAlphaBehaviour::Sources FrogLogoColorAlphaBehaviour::sources() const {
    // The active game's notifications (sources() runs in on_enable, inside the engine).
    return {&VictoryDecisionMaker::OnFrogColorAssignedSuccess.get(), &FrogController::HighlightPlayer1Logo.get(),
            &FrogController::HighlightPlayer2Logo.get()};
}

void FrogLogoColorAlphaBehaviour::on_enable() {
    subscribed_ = sources();
    ids_[0] = subscribed_.colour_assigned->subscribe([this] { AssignFrogLogoImage(); });
    ids_[1] = subscribed_.highlight_player1->subscribe([this] { GlowPlayer1FrogLogo(); });
    ids_[2] = subscribed_.highlight_player2->subscribe([this] { GlowPlayer2FrogLogo(); });
}

// Unsubscribes through the stored pointers, so each id returns to the event that issued it without
// asking sources() again. The reset at the end makes a repeated call return at the guard.
void FrogLogoColorAlphaBehaviour::on_disable() {
    if (!subscribed_.colour_assigned) return;
    subscribed_.colour_assigned->unsubscribe(ids_[0]);
    subscribed_.highlight_player1->unsubscribe(ids_[1]);
    subscribed_.highlight_player2->unsubscribe(ids_[2]);
    subscribed_ = {};
}

// Only the orange image is tested: a null or inactive one selects green, so the images' active
// state must be settled before this runs.
void FrogLogoColorAlphaBehaviour::AssignFrogLogoImage() {
    player1FrogLogo = (orangeFrogP1 && orangeFrogP1->is_active_and_enabled()) ? orangeFrogP1 : greenFrogP1;
    player2FrogLogo = (orangeFrogP2 && orangeFrogP2->is_active_and_enabled()) ? orangeFrogP2 : greenFrogP2;
}

namespace {
constexpr engine::Color white{1, 1, 1, 1};
constexpr engine::Color grey{0.5f, 0.5f, 0.5f, 1};
}  // namespace

void FrogLogoColorAlphaBehaviour::GlowPlayer1FrogLogo() {
    ChangeAlphaOfImage(player1FrogLogo, 1);
    ChangeAlphaOfImage(player2FrogLogo, 0.6f);
    if (Player1Name) Player1Name->color = white;
    if (Player2Name) Player2Name->color = grey;
}

void FrogLogoColorAlphaBehaviour::GlowPlayer2FrogLogo() {
    ChangeAlphaOfImage(player1FrogLogo, 0.6f);
    ChangeAlphaOfImage(player2FrogLogo, 1);
    if (Player1Name) Player1Name->color = grey;
    if (Player2Name) Player2Name->color = white;
}

void FrogLogoColorAlphaBehaviour::ChangeAlphaOfImage(engine::UiImage* image, float alphaVal) {
    if (image) image->set_alpha(alphaVal);
}
