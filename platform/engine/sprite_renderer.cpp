/*
 * Adds the sprite's fields to its object's entry in the state dump; the colour appears only when
 * some channel differs from 1.
 */
#include "platform/engine/sprite_renderer.h"

#include "platform/engine/json_writer.h"

namespace engine {

void SpriteRenderer::dump_state(JsonObject& object) const {
    object.set("sprite", sprite);
    object.set("draw_order", draw_order);
    object.set("sprite_enabled", enabled());
    if (color.a != 1 || color.r != 1 || color.g != 1 || color.b != 1)
        object.set("sprite_color", {color.r, color.g, color.b, color.a});
}

}  // namespace engine
