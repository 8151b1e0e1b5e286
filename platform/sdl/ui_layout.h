#pragma once
// Where every UI object of a scene lands on the screen. Pure arithmetic over the
// engine's models (no SDL), so it is tested without a window.
//
// Rectangles here are screen pixels with the origin at the top-left, y down.
// RectTransform anchors and offsets are y-up (bottom-left is min), as in the
// world; resolve_rect() does the flip.
#include <cstdint>
#include <vector>

#include "platform/engine/math.h"

namespace engine {
class GameObject;
class Scene;
}  // namespace engine

namespace sdl {

struct Rect {
    float x = 0, y = 0, w = 0, h = 0;
    float right() const { return x + w; }
    float bottom() const { return y + h; }
    bool contains(engine::Vec2 p) const { return p.x >= x && p.x < x + w && p.y >= y && p.y < y + h; }
    bool empty() const { return w <= 0 || h <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

Rect intersect(const Rect& a, const Rect& b);

// The rectangle of a child inside `parent`: anchors are fractions of the parent,
// offsets reference pixels multiplied by `scale` (pixels per reference pixel).
Rect resolve_rect(const Rect& parent, engine::Vec2 anchor_min, engine::Vec2 anchor_max, engine::Vec2 offset_min,
                  engine::Vec2 offset_max, float scale);

// A canvas scales its reference pixels to the screen as engine::canvas_scale
// says (ui_widgets.h): phones and monitors of any shape keep text in
// proportion to the screen.

// One laid-out UI object, in drawing order (parents before children, canvases by
// sort order). Objects without a RectTransform take their parent's rectangle.
struct UiNode {
    engine::GameObject* object = nullptr;
    int parent = -1;        // index into UiLayout::nodes, -1 for a canvas root
    int canvas = 0;         // index of its canvas root
    Rect rect;              // on screen
    Rect clip;              // drawing and hits are limited to this (scroll views)
    float pixel_scale = 1;  // screen pixels per reference pixel here (font sizes)
    float angle = 0;        // degrees, counter-clockwise as the object's z rotation
};

struct UiLayout {
    std::vector<UiNode> nodes;
    engine::Vec2 screen{};
    std::uint32_t scene_generation = 0;
};

// Lays out every active canvas of the scene on a screen of `screen` pixels.
UiLayout layout_ui(const engine::Scene& scene, engine::Vec2 screen);

}  // namespace sdl
