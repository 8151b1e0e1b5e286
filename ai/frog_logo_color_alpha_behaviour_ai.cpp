/*
 * Hands the shared turn indicator its three sources: the victory component's colour assignment and
 * the controller's two logo highlights.
 */
#include "ai/frog_logo_color_alpha_behaviour_ai.h"

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"

FrogLogoColorAlphaBehaviour::Sources FrogLogoColorAlphaBehaviour_Ai::sources() const {
    return {&VictoryDecisionMaker_AI::OnFrogColorInAIModeAssignedSuccess.get(),
            &FrogController_AI::HighlightPlayer1Logo.get(), &FrogController_AI::HighlightPlayer2Logo.get()};
}
