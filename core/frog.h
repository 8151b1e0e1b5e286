#pragma once
// A frog's memory of where it was made: the local position captured each time
// the frog object becomes enabled (in practice right after it is created). The
// online rematch puts frogs back there.
#include "platform/engine/component.h"
#include "platform/engine/math.h"

class Frog : public engine::Component {
public:
    engine::Vec2 InitialPosition{};

    void on_enable() override;
};
