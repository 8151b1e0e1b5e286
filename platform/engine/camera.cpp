/*
 * Converts points between screen pixels and world units around the owning object's position. Both
 * directions use units_per_pixel() and flip y, so each undoes the other.
 */
#include "platform/engine/camera.h"

#include "platform/engine/game_object.h"

namespace engine {

float Camera::units_per_pixel(Vec2 screen_size) const {
    return screen_size.y > 0 ? (2 * ortho_size) / screen_size.y : 1;
}

Vec2 Camera::screen_to_world(Vec2 screen, Vec2 screen_size) const {
    const float u = units_per_pixel(screen_size);
    const Vec3 c = game_object().position();
    // With ortho_size 5, a 1280x720 screen and the camera at the origin, a pixel is 1/72 unit, so
    // the top-right corner (1280, 0) maps to about (8.89, 5).
    return {c.x + (screen.x - screen_size.x * 0.5f) * u, c.y - (screen.y - screen_size.y * 0.5f) * u};
}

Vec2 Camera::world_to_screen(Vec2 world, Vec2 screen_size) const {
    const float u = units_per_pixel(screen_size);
    const Vec3 c = game_object().position();
    return {screen_size.x * 0.5f + (world.x - c.x) / u, screen_size.y * 0.5f - (world.y - c.y) / u};
}

}  // namespace engine
