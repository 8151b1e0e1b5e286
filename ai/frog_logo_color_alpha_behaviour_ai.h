#pragma once
// The turn indicator of the versus-computer scene: the shared behaviour,
// listening to the versus-computer victory component and controller.
#include "core/frog_logo_color_alpha_behaviour.h"

class FrogLogoColorAlphaBehaviour_Ai : public FrogLogoColorAlphaBehaviour {
protected:
    Sources sources() const override;
};
