#include "platform/engine/sprite_renderer.h"

#include <nlohmann/json.hpp>

namespace engine {

void SpriteRenderer::dump_state(nlohmann::json& object) const {
    object["sprite"] = sprite;
    object["draw_order"] = draw_order;
    object["sprite_enabled"] = enabled();
    if (color.a != 1 || color.r != 1 || color.g != 1 || color.b != 1)
        object["sprite_color"] = {color.r, color.g, color.b, color.a};
}

}  // namespace engine
