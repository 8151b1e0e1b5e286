#pragma once
// The turn indicator of the online scene: the shared behaviour, listening to
// the online victory component and controller.
#include "core/frog_logo_color_alpha_behaviour.h"

class FrogLogoColorAlphaBehaviour_mul : public FrogLogoColorAlphaBehaviour {
protected:
    Sources sources() const override;
};
