#pragma once
// A picture drawn at its object's world position. Sprites are drawn by draw
// order, then farther (larger z) before nearer, then in creation order.
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {

class SpriteRenderer : public Component {
public:
    std::string sprite;      // resource path, e.g. "Graphics/lillypad"
    int draw_order = 0;
    Color color{};
    Vec2 size{1, 1};         // world units, before the object's scale
    bool flip_x = false;

    void dump_state(JsonObject& object) const override;
};

}  // namespace engine
