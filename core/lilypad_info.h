#pragma once
// Marks a lily pad as one of the sixteen island pads (set at layout).
#include "platform/engine/component.h"

class LilypadInfo : public engine::Component {
public:
    bool IsOnIsland = false;
};
