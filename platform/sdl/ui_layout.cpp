#include "platform/sdl/ui_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

namespace sdl {

using engine::Vec2;

Rect intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const float x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

Rect resolve_rect(const Rect& parent, Vec2 anchor_min, Vec2 anchor_max, Vec2 offset_min, Vec2 offset_max,
                  float scale) {
    const float left = parent.x + anchor_min.x * parent.w + offset_min.x * scale;
    const float right = parent.x + anchor_max.x * parent.w + offset_max.x * scale;
    // y up in the model: the bottom edge comes from the min corner.
    const float bottom = parent.bottom() - anchor_min.y * parent.h - offset_min.y * scale;
    const float top = parent.bottom() - anchor_max.y * parent.h - offset_max.y * scale;
    return {std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top)};
}


namespace {

// Maps a node's local frame to the screen: p' = s * p + t per axis. Local
// scales of UI objects compose like this around each object's centre.
struct Frame {
    float sx = 1, sy = 1, tx = 0, ty = 0;
    Rect apply(const Rect& r) const {
        const float x0 = sx * r.x + tx, x1 = sx * r.right() + tx;
        const float y0 = sy * r.y + ty, y1 = sy * r.bottom() + ty;
        return {std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0)};
    }
    // This frame followed by a scale of (kx, ky) about local point c.
    Frame scaled_about(Vec2 c, float kx, float ky) const {
        Frame f;
        f.sx = sx * kx;
        f.sy = sy * ky;
        f.tx = sx * (c.x - kx * c.x) + tx;
        f.ty = sy * (c.y - ky * c.y) + ty;
        return f;
    }
};

struct Walk {
    explicit Walk(UiLayout& o) : out(o) {}
    UiLayout& out;
    float canvas_scale = 1;
    int canvas = 0;
    // Per node, parallel to out.nodes: local rectangle, frame and the clip its children get.
    std::vector<Rect> local;
    std::vector<Frame> frame;
    std::vector<Rect> child_clip;

    // If an ancestor scroll view names `object` as its content, the viewport node.
    int scroll_owner(const engine::GameObject* object, int parent) const {
        for (int i = parent; i >= 0; i = out.nodes[i].parent)
            if (auto* s = out.nodes[i].object->get_component<engine::UiScrollRect>())
                if (s->content == object && s->enabled()) return i;
        return -1;
    }

    void visit(engine::GameObject& object, int parent) {
        if (object.destroyed() || !object.active_self()) return;
        const int index = static_cast<int>(out.nodes.size());
        Rect r = local[parent];
        if (auto* rt = object.get_component<engine::RectTransform>())
            r = resolve_rect(local[parent], rt->anchor_min, rt->anchor_max, rt->offset_min, rt->offset_max,
                             canvas_scale);
        if (const int owner = scroll_owner(&object, parent); owner >= 0) {
            // Content taller than its viewport slides up as the position goes from 1 (top) to 0.
            const Rect& view = local[owner];
            const auto* s = out.nodes[owner].object->get_component<engine::UiScrollRect>();
            const float overflow = std::max(0.0f, r.h - view.h);
            const float pos = std::clamp(s->vertical_normalized_position, 0.0f, 1.0f);
            r.y = view.y - (1 - pos) * overflow;
        }
        const engine::Vec3 k = object.local_scale();
        const Frame f = frame[parent].scaled_about({r.x + r.w / 2, r.y + r.h / 2}, k.x, k.y);

        UiNode node;
        node.object = &object;
        node.parent = parent;
        node.canvas = canvas;
        node.rect = f.apply(r);
        node.clip = child_clip[parent];
        node.pixel_scale = canvas_scale * std::abs(f.sy);
        node.angle = out.nodes[parent].angle + object.rotation().z;
        Rect clip_for_children = node.clip;
        if (object.get_component<engine::UiScrollRect>()) clip_for_children = intersect(node.clip, node.rect);

        out.nodes.push_back(node);
        local.push_back(r);
        frame.push_back(f);
        child_clip.push_back(clip_for_children);
        for (auto* child : object.children()) visit(*child, index);
    }
};

bool under_canvas(const engine::GameObject& object) {
    for (auto* p = object.parent(); p; p = p->parent())
        if (p->get_component<engine::Canvas>()) return true;
    return false;
}

}  // namespace

UiLayout layout_ui(const engine::Scene& scene, Vec2 screen) {
    UiLayout out;
    out.screen = screen;
    out.scene_generation = scene.generation();

    std::vector<engine::Canvas*> roots;
    for (auto* c : scene.find_components<engine::Canvas>())
        if (c->enabled() && !under_canvas(c->game_object())) roots.push_back(c);
    std::stable_sort(roots.begin(), roots.end(),
                     [](const engine::Canvas* a, const engine::Canvas* b) { return a->sort_order < b->sort_order; });

    const Rect whole{0, 0, screen.x, screen.y};
    for (auto* canvas : roots) {
        Walk walk(out);
        walk.canvas_scale = canvas->scale_on(screen);
        walk.canvas = static_cast<int>(out.nodes.size());
        UiNode root;
        root.object = &canvas->game_object();
        root.canvas = walk.canvas;
        root.rect = whole;
        root.clip = whole;
        root.pixel_scale = walk.canvas_scale;
        // Walk's vectors are indexed like out.nodes, so pad them for the nodes of earlier canvases.
        walk.local.assign(out.nodes.size(), whole);
        walk.frame.assign(out.nodes.size(), Frame{});
        walk.child_clip.assign(out.nodes.size(), whole);
        out.nodes.push_back(root);
        walk.local.push_back(whole);
        walk.frame.push_back(Frame{});
        walk.child_clip.push_back(whole);
        for (auto* child : canvas->game_object().children()) walk.visit(*child, walk.canvas);
    }
    return out;
}

}  // namespace sdl
