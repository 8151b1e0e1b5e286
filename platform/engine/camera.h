#pragma once
// Orthographic camera: the object's position is the centre of the view and
// `ortho_size` is half the visible height in world units. Screen coordinates are
// pixels with the origin at the top-left corner, y growing downwards.
#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {

class Camera : public Component {
public:
    float ortho_size = 5;
    Color background{0.06f, 0.35f, 0.38f, 1};

    Vec2 screen_to_world(Vec2 screen, Vec2 screen_size) const;
    Vec2 world_to_screen(Vec2 world, Vec2 screen_size) const;
    // World units per screen pixel at this screen size.
    float units_per_pixel(Vec2 screen_size) const;
};

}  // namespace engine
