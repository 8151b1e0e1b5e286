#pragma once
// The world's sprites as the main camera sees them: where each lands on the
// screen and in which order they are drawn. Pure (no SDL).
#include <string>
#include <vector>

#include "platform/engine/math.h"
#include "platform/sdl/ui_layout.h"

namespace engine {
class Camera;
class Scene;
class SpriteRenderer;
}  // namespace engine

namespace sdl {

struct SpriteDraw {
    const engine::SpriteRenderer* renderer = nullptr;
    std::string sprite;     // resource path
    Rect box;               // the sprite's box on screen (the picture is fitted inside it)
    float angle = 0;        // degrees, counter-clockwise
    bool flip_x = false;
    bool flip_y = false;
    engine::Color color{};
};

// Every active, enabled SpriteRenderer with a picture, in drawing order: draw
// order, then farther (larger z) first, then creation order. Sprites wholly off
// the screen are left out. An object's Animator state may move and scale its picture.
std::vector<SpriteDraw> collect_sprites(const engine::Scene& scene, const engine::Camera& camera,
                                        engine::Vec2 screen);

}  // namespace sdl
