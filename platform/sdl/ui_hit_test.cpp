#include "platform/sdl/ui_hit_test.h"

#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/ui_widgets.h"

namespace sdl {

namespace {

template <class T>
const T* enabled_component(const engine::GameObject& o) {
    const T* c = o.get_component<T>();
    return c && c->enabled() ? c : nullptr;
}

}  // namespace

bool is_widget(const engine::GameObject& o) {
    return enabled_component<engine::UiButton>(o) || enabled_component<engine::UiToggle>(o) ||
           enabled_component<engine::UiInputField>(o);
}

UiHit hit_test(const UiLayout& layout, engine::Vec2 p) {
    const auto& nodes = layout.nodes;
    const int n = static_cast<int>(nodes.size());

    // Which nodes hold a widget in their subtree: children come after parents, so
    // one backward pass carries the flag up.
    std::vector<char> holds_widget(n, 0);
    for (int i = n - 1; i >= 0; --i) {
        if (is_widget(*nodes[i].object)) holds_widget[i] = 1;
        if (holds_widget[i] && nodes[i].parent >= 0) holds_widget[nodes[i].parent] = 1;
    }
    auto widget_of = [&](int i) -> int {
        for (; i >= 0 && nodes[i].parent >= 0; i = nodes[i].parent)
            if (is_widget(*nodes[i].object)) return i;
        return -1;
    };
    auto scroll_of = [&](int i) -> int {
        for (; i >= 0; i = nodes[i].parent)
            if (enabled_component<engine::UiScrollRect>(*nodes[i].object)) return i;
        return -1;
    };
    auto visible_image = [&](int i) {
        const auto* img = enabled_component<engine::UiImage>(*nodes[i].object);
        return img && img->color.a > 0.01f;
    };

    UiHit decoration;  // topmost plain image, if nothing below it wants the press
    for (int i = n - 1; i >= 0; --i) {
        const UiNode& node = nodes[i];
        if (node.parent < 0) continue;  // a canvas root covers the whole screen and is not a graphic
        if (!node.rect.contains(p) || !node.clip.contains(p)) continue;
        const int w = widget_of(i);
        const bool graphic = w >= 0 || visible_image(i) || enabled_component<engine::UiScrollRect>(*node.object);
        if (!graphic) continue;

        UiHit hit;
        hit.node = i;
        hit.scroll = scroll_of(i);
        if (w >= 0) {
            hit.widget = nodes[w].object;
            hit.takes_pointer = true;
            return hit;
        }
        if (hit.scroll >= 0) {
            hit.takes_pointer = true;
            return hit;
        }
        // A panel: this image or an image above it in the tree holds widgets. It
        // stops the press here, so nothing under a modal card can be clicked.
        for (int a = i; a >= 0 && nodes[a].parent >= 0; a = nodes[a].parent)
            if (holds_widget[a] && visible_image(a)) {
                hit.takes_pointer = true;
                return hit;
            }
        // A plain picture (an icon over a button, a decoration): a widget under it still gets the press.
        if (decoration.node < 0) decoration = hit;
    }
    return decoration;
}

}  // namespace sdl
