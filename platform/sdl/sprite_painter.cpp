#include "platform/sdl/sprite_painter.h"

#include <cmath>

#include "platform/engine/camera.h"
#include "platform/engine/scene.h"
#include "platform/sdl/draw_primitives.h"
#include "platform/sdl/world_view.h"

namespace sdl {

void draw_background(SDL_Renderer* renderer, const engine::Scene* scene, engine::Vec2 screen) {
    engine::Color bg{0.06f, 0.35f, 0.38f, 1};
    if (scene)
        if (const engine::Camera* cam = scene->main_camera()) bg = cam->background;
    bg.a = 1;
    SDL_RenderSetClipRect(renderer, nullptr);
    fill_rect(renderer, {0, 0, screen.x, screen.y}, bg);
}

int draw_world(SDL_Renderer* renderer, TextureCache& textures, const engine::Scene& scene, engine::Vec2 screen) {
    const engine::Camera* cam = scene.main_camera();
    if (!cam || !cam->is_active_and_enabled()) return 0;
    SDL_RenderSetClipRect(renderer, nullptr);
    int drawn = 0;
    for (const SpriteDraw& d : collect_sprites(scene, *cam, screen)) {
        const auto pic = textures.get(d.sprite, static_cast<int>(std::lround(d.box.w)),
                                      static_cast<int>(std::lround(d.box.h)), false);
        Rect dest = d.box;
        if (pic.missing) {
            // The placeholder fills the sprite's box so the fault is easy to spot.
        } else {
            // The texture was rasterised for this box: copy it 1:1, centred.
            const float cx = d.box.x + d.box.w / 2, cy = d.box.y + d.box.h / 2;
            dest = {std::round(cx - pic.w / 2.0f), std::round(cy - pic.h / 2.0f), static_cast<float>(pic.w),
                    static_cast<float>(pic.h)};
            // A size reused from a nearby one is scaled to fit the box, proportions kept.
            const float fit = std::min(d.box.w / pic.w, d.box.h / pic.h);
            if (std::abs(fit - 1) > 0.01f) {
                const float w = pic.w * fit, h = pic.h * fit;
                dest = {cx - w / 2, cy - h / 2, w, h};
            }
        }
        draw_texture(renderer, pic.texture, dest, d.color, d.angle, d.flip_x, d.flip_y, pic.opaque);
        ++drawn;
    }
    return drawn;
}

}  // namespace sdl
