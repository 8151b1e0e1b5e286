#pragma once
// Fits the menu to the tablet screen families once, when the scene starts.
// The menu is laid out for 16:9 in a 1280x720 box; on 4:3 and 16:10 screens
// the canvas scales with the screen's width instead of a blend of width and
// height, so the whole box fits across and the taller screen adds room above
// and below. Phone shapes keep the base layout.
#include "platform/engine/component.h"

namespace engine {
class Canvas;
}

class MenuDispPorting : public engine::Component {
public:
    engine::Canvas* canvas = nullptr;
    void start() override;
};
