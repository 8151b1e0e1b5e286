#pragma once
// Draws the world: the main camera's background, then every sprite in order.
#include "platform/engine/math.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/texture_cache.h"

namespace engine {
class Scene;
}

namespace sdl {

// Fills the screen with the main camera's background (a deep teal when the scene has no camera).
void draw_background(SDL_Renderer* renderer, const engine::Scene* scene, engine::Vec2 screen);

// Draws the scene's sprites through its main camera; returns how many were drawn.
int draw_world(SDL_Renderer* renderer, TextureCache& textures, const engine::Scene& scene, engine::Vec2 screen);

}  // namespace sdl
