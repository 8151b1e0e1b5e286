/*
 * Names the three online events, the colour assignment and one logo highlight for each player,
 * that the inherited behaviour works from.
 */
#include "online/frog_logo_color_alpha_behaviour_mul.h"

#include "online/frog_controller_mul.h"
#include "online/victory_decision_maker_mul.h"

FrogLogoColorAlphaBehaviour::Sources FrogLogoColorAlphaBehaviour_mul::sources() const {
    return {&VictoryDecisionMaker_mul::OnFrogColorAssignedSuccess.get(), &FrogController_mul::HighlightPlayer1Logo.get(),
            &FrogController_mul::HighlightPlayer2Logo.get()};
}
