/*
 * Turns the scene's sprite renderers into a flat list of screen-space draws. Each renderer is
 * measured in world units, adjusted by its animator state if that drives the sprite, projected
 * through the camera to pixels, and dropped if it would not be seen. Survivors carry their sort
 * keys until the final ordering, after which only the draws are returned.
 */
#include "platform/sdl/world_view.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/animator.h"
#include "platform/engine/camera.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/sprite_renderer.h"

namespace sdl {

namespace {

// Sums the z rotations up the parent chain: a child at 15 under a parent at 30 gives 45.
float world_angle(const engine::GameObject& o) {
    float a = 0;
    for (const engine::GameObject* p = &o; p; p = p->parent()) a += p->rotation().z;
    return a;
}

}  // namespace

std::vector<SpriteDraw> collect_sprites(const engine::Scene& scene, const engine::Camera& camera,
                                        engine::Vec2 screen) {
    struct Keyed {
        SpriteDraw draw;
        int order;
        float z;
    };
    std::vector<Keyed> keyed;
    const float upp = camera.units_per_pixel(screen);
    // Sizes are divided by this value below, so a camera with no usable scale yields an empty
    // list.
    if (upp <= 0) return {};
    const Rect view{0, 0, screen.x, screen.y};

    for (auto* sr : scene.find_components<engine::SpriteRenderer>()) {
        if (!sr->enabled() || sr->sprite.empty()) continue;
        const engine::GameObject& o = sr->game_object();
        const engine::Vec3 pos = o.position();
        const engine::Vec3 scale = o.world_scale();
        engine::Vec2 centre = pos.xy();
        float size_x = sr->size.x * scale.x, size_y = sr->size.y * scale.y;
        if (const auto* anim = o.get_component<engine::Animator>(); anim && anim->drives_sprite && anim->controller)
            if (const auto* st = anim->controller->find_state(anim->current_state())) {
                centre = centre + engine::Vec2{st->offset.x * scale.x, st->offset.y * scale.y};
                size_x *= st->scale;
                size_y *= st->scale;
            }
        if (size_x == 0 || size_y == 0) continue;

        const engine::Vec2 c = camera.world_to_screen(centre, screen);
        // Absolute sizes keep the box well formed under a negative scale; the sign is used only
        // for the flips. At 0.01 units per pixel, a width of -2 gives 200 pixels.
        const float w = std::abs(size_x) / upp, h = std::abs(size_y) / upp;
        SpriteDraw d;
        d.renderer = sr;
        d.sprite = sr->sprite;
        d.box = {c.x - w / 2, c.y - h / 2, w, h};
        d.angle = world_angle(o);
        // A negative width mirrors the picture, so together with a set flip_x the two cancel out.
        d.flip_x = sr->flip_x != (size_x < 0);
        d.flip_y = size_y < 0;
        d.color = sr->color;
        if (d.color.a <= 0) continue;
        // A rotated box reaches at most its diagonal beyond the centre.
        const float reach = d.angle != 0 ? std::sqrt(w * w + h * h) : 0;
        // A 30 by 40 box has a diagonal of 50, so at any angle it stays inside a 50 by 50 square
        // around its centre.
        const Rect bounds = reach > 0 ? Rect{c.x - reach / 2, c.y - reach / 2, reach, reach} : d.box;
        if (intersect(bounds, view).empty()) continue;
        keyed.push_back({std::move(d), sr->draw_order, pos.z});
    }
    // Stability matters: sprites equal in order and z keep the sequence in which the scene listed
    // them.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.order != b.order) return a.order < b.order;
        return a.z > b.z;
    });
    std::vector<SpriteDraw> out;
    out.reserve(keyed.size());
    for (auto& k : keyed) out.push_back(std::move(k.draw));
    return out;
}

}  // namespace sdl
