/*
 * Paints a finished UI layout with SDL in a single forward pass over its node list. draw_ui gives
 * a node the tint of its parent times its own state tint, then draws its image, toggle, input
 * field and text over one another in that order. Because a tint is read from the parent's slot,
 * parents must come before their children in the list. Scroll bars wait until the last descendant
 * of their view has been passed, so that they lie on top of the content. The clip is set again for
 * each node drawn and removed at the end.
 */
#include "platform/sdl/ui_painter.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/engine/ui_widgets.h"
#include "platform/sdl/draw_primitives.h"
#include "platform/sdl/ui_hit_test.h"

namespace sdl {

using engine::Color;

namespace {

// Multiplied into the widget's tint and so passed on to its children: a label fades along with its
// button.
const Color dimmed{0.78f, 0.78f, 0.78f, 0.5f};
const Color held{0.82f, 0.82f, 0.82f, 1};
const Color disabled_label{0.92f, 0.92f, 0.92f, 0.8f};
const Color ink{0.09f, 0.196f, 0.22f, 1};         // #173238
const Color hint{0.40f, 0.50f, 0.52f, 1};
const Color teal{0.122f, 0.498f, 0.471f, 1};      // #1F7F78
const Color field_fill{1, 0.973f, 0.918f, 0.97f};  // cream
const Color field_edge{0.55f, 0.62f, 0.62f, 1};

template <class T>
const T* enabled_component(const engine::GameObject& o) {
    // A missing component and a disabled one both give null, so callers need a single test.
    const T* c = o.get_component<T>();
    return c && c->enabled() ? c : nullptr;
}

// The first enabled component in this order decides when an object carries several. An object with
// none of them counts as interactable.
bool widget_interactable(const engine::GameObject& o) {
    if (auto* b = enabled_component<engine::UiButton>(o)) return b->interactable;
    if (auto* t = enabled_component<engine::UiToggle>(o)) return t->interactable;
    if (auto* f = enabled_component<engine::UiInputField>(o)) return f->interactable;
    return true;
}

TextAlign align_of(engine::UiText::Align a) {
    switch (a) {
        case engine::UiText::Align::left: return TextAlign::left;
        case engine::UiText::Align::right: return TextAlign::right;
        default: return TextAlign::center;
    }
}

// In square screen pixels: a 1024 by 64 strip reaches the limit exactly and counts as large.
constexpr float direct_fill_min_area = 256 * 256;

// The sprite to load comes separately from img because draw_ui may have swapped in a state
// variant; img.sprite only tells whether this is a picture or a flat box.
void draw_image(SDL_Renderer* r, TextureCache& textures, const UiNode& node, const engine::UiImage& img, Color tint,
                SDL_Surface* direct, const std::string& sprite) {
    const Color c = multiply(img.color, tint);
    if (c.a <= 0.001f) return;
    if (img.sprite.empty()) {
        // The direct fill gets the clip as an argument, and is used only for boxes without
        // rotation.
        if (direct && node.angle == 0 && node.rect.w * node.rect.h >= direct_fill_min_area)
            fill_rect_direct(r, direct, node.rect, node.clip, c);
        else
            fill_rect(r, node.rect, c);
        return;
    }
    // A side under half a pixel rounds to 0 and ends the drawing here, which also keeps the aspect
    // division below away from a zero height.
    const int w = static_cast<int>(std::lround(node.rect.w)), h = static_cast<int>(std::lround(node.rect.h));
    if (w <= 0 || h <= 0) return;
    const auto pic = textures.get(sprite, w, h, !img.preserve_aspect);
    Rect dest = node.rect;
    if (img.preserve_aspect && !pic.missing) {
        // Fits the whole picture into the box and centres it. A 200 by 100 box has aspect 2; a
        // square picture then gets dw = 100 and starts 50 pixels in from the left. A missing
        // picture skips this and fills the box.
        const float box_aspect = node.rect.w / node.rect.h;
        float dw = node.rect.w, dh = node.rect.h;
        if (box_aspect > pic.aspect) dw = dh * pic.aspect;
        else dh = dw / pic.aspect;
        dest = {node.rect.x + (node.rect.w - dw) / 2, node.rect.y + (node.rect.h - dh) / 2, dw, dh};
    }
    draw_texture(r, pic.texture, dest, c, node.angle, false, false, pic.opaque);
}

// Text in a box, shrunk a little when it would not fit (so long words stay inside).
void draw_text_in(SDL_Renderer* r, TextRenderer& text, const Rect& box, const std::string& value, float pixel_size,
                  bool bold, TextAlign align, Color c, bool vertical_centre = true) {
    if (value.empty() || c.a <= 0.001f || box.w <= 0) return;
    int px = static_cast<int>(std::lround(pixel_size));
    // Shrinking stops at 60% of the wanted size, but not below 6 pixels. If the wanted size is
    // already under 6, the loop does not run at all.
    const int floor_px = std::max(6, static_cast<int>(px * 0.6f));
    const int wrap = static_cast<int>(box.w);
    TextRenderer::Image img = text.render(value, px, bold, wrap, align);
    // Overshoot of 8% in height and 2% in width is tolerated before shrinking. From 18 pixels the
    // sizes tried are 16, 14, 12 and 10, the floor. Truncation takes off at least one pixel each
    // time, so the loop ends.
    while (img.texture && (img.h > box.h * 1.08f || img.w > box.w * 1.02f) && px > floor_px) {
        px = std::max(floor_px, static_cast<int>(px * 0.9f));
        img = text.render(value, px, bold, wrap, align);
    }
    if (!img.texture) return;
    float x = box.x;
    if (align == TextAlign::center) x = box.x + (box.w - img.w) / 2;
    else if (align == TextAlign::right) x = box.right() - img.w;
    // Text still too tall at the smallest size gives a negative offset here and sticks out equally
    // above and below the box.
    const float y = vertical_centre ? box.y + (box.h - img.h) / 2 : box.y;
    draw_texture(r, img.texture, {std::round(x), std::round(y), static_cast<float>(img.w), static_cast<float>(img.h)},
                 c);
}

void draw_toggle(SDL_Renderer* r, const UiNode& node, const engine::UiToggle& t, Color tint) {
    // The box takes 80% of the shorter side. In a 200 by 50 node it is 40 pixels wide and sits 5
    // in from the left and 5 from the top; a node that is not wider than tall gets no left margin.
    const float side = std::min(node.rect.h, node.rect.w) * 0.8f;
    const Rect box{node.rect.x + (node.rect.h - side) / 2 * (node.rect.w > node.rect.h ? 1.0f : 0.0f),
                   node.rect.y + (node.rect.h - side) / 2, side, side};
    const float radius = side * 0.22f, edge = std::max(1.5f, side * 0.09f);
    if (t.is_on()) {
        fill_rounded(r, box, radius, multiply(teal, tint));
        // Maps fractions of the box to screen points, so the tick scales with it. The two strokes
        // overlap slightly at the bottom, from 0.40 to 0.42, to leave no gap at the corner.
        const auto at = [&](float fx, float fy) { return engine::Vec2{box.x + side * fx, box.y + side * fy}; };
        const Color white = multiply(Color::white(), tint);
        thick_line(r, at(0.22f, 0.52f), at(0.42f, 0.72f), side * 0.13f, white);
        thick_line(r, at(0.40f, 0.72f), at(0.78f, 0.30f), side * 0.13f, white);
    } else {
        fill_rounded(r, box, radius, multiply(field_fill, tint));
        stroke_rounded(r, box, radius, edge, multiply(teal, tint));
    }
}

void draw_input(SDL_Renderer* r, TextRenderer& text, const UiNode& node, const engine::UiInputField& f,
                bool has_image, bool focus_frame_drawn, bool focused, bool caret, Color tint) {
    const Rect& b = node.rect;
    // Without an image the field draws its own box and edge. With one, only a focus ring is added,
    // and only if the picture is not already the focused variant.
    if (!has_image) {
        const float radius = std::min(b.h * 0.25f, 12 * node.pixel_scale);
        fill_rounded(r, b, radius, multiply(field_fill, tint));
        stroke_rounded(r, b, radius, std::max(1.0f, (focused ? 3.0f : 2.0f) * node.pixel_scale),
                       multiply(focused ? teal : field_edge, tint));
    } else if (focused && !focus_frame_drawn) {
        stroke_rounded(r, b, std::min(b.h * 0.25f, 12 * node.pixel_scale), std::max(1.0f, 3 * node.pixel_scale),
                       multiply(teal, tint));
    }
    const float pad = std::max(4.0f, b.h * 0.28f);
    const Rect inner{b.x + pad, b.y, b.w - 2 * pad, b.h};
    // The size is 22 reference pixels, capped at 55% of the height so that the text fits a low
    // field: one 20 pixels high gets at most 11.
    const int px = static_cast<int>(std::lround(std::min(22 * node.pixel_scale, b.h * 0.55f)));
    const bool empty = f.text.empty();
    const std::string shown = empty ? f.placeholder : shown_input_text(f.text, f.password);
    float caret_x = inner.x;
    if (!shown.empty()) {
        const auto img = text.render(shown, px, false, 0, TextAlign::left);
        if (img.texture) {
            // Keep the end of a long value in view, as a player types it.
            const float over = std::max(0.0f, img.w - inner.w);
            // Cuts the overflow off at the left: a 300 pixel text in a 200 pixel space is copied
            // from column 100 on, 200 wide.
            SDL_Rect src{static_cast<int>(over), 0, img.w - static_cast<int>(over), img.h};
            const SDL_Rect dst{static_cast<int>(std::lround(inner.x)), static_cast<int>(std::lround(inner.y + (inner.h - img.h) / 2)),
                               src.w, src.h};
            const SDL_Color c = to_sdl(multiply(empty ? hint : ink, tint));
            // Colour and alpha modulation stay on an SDL texture after the copy, so both are set
            // anew before each draw.
            SDL_SetTextureColorMod(img.texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(img.texture, empty ? static_cast<Uint8>(c.a * 0.8f) : c.a);
            SDL_RenderCopy(r, img.texture, &src, &dst);
            // The caret follows the visible end of the value. With a placeholder showing it stays
            // at the left, where typing will begin.
            if (!empty) caret_x = inner.x + std::min(static_cast<float>(img.w), inner.w);
        }
    }
    if (focused && caret) {
        const float h = px * 1.15f;
        fill_rect(r, {caret_x + 1, b.y + (b.h - h) / 2, std::max(2.0f, px * 0.08f), h}, multiply(ink, tint));
    }
}

}  // namespace

std::string variant_sprite(const std::string& sprite, WidgetLook look) {
    static constexpr std::string_view normal = "_normal";
    switch (look) {
        case WidgetLook::normal: return sprite;
        case WidgetLook::focused: return sprite + "_focused";
        case WidgetLook::pressed:
        case WidgetLook::disabled:
            // Only a name with something before the suffix is changed: "btn_normal" becomes
            // "btn_pressed". Other names come back as they are, which draw_ui reads as having no
            // variant.
            if (sprite.size() <= normal.size() || sprite.compare(sprite.size() - normal.size(), normal.size(), normal) != 0)
                return sprite;
            return sprite.substr(0, sprite.size() - normal.size()) + (look == WidgetLook::pressed ? "_pressed" : "_disabled");
    }
    return sprite;
}

std::string shown_input_text(const std::string& text, bool password) {
    if (!password) return text;
    std::string out;
    // Bytes of the form 10xxxxxx continue a character and are skipped, so a two-byte letter gives
    // one bullet.
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) out += "\xE2\x80\xA2";  // one bullet per UTF-8 character
    return out;
}

namespace {

bool inside_subtree(const UiLayout& layout, int node, int root) {
    // Climbs the parent links until root or the -1 above a canvas root. A node counts as inside
    // its own subtree.
    for (int n = node; n >= 0; n = layout.nodes[n].parent)
        if (n == root) return true;
    return false;
}

// A thin bar at the right edge of a scroll view whose content is taller than the
// view: where the view is in the content, and that there is more to read.
void draw_scroll_bar(SDL_Renderer* r, const UiLayout& layout, int view_index) {
    const UiNode& view = layout.nodes[view_index];
    const auto* s = view.object->get_component<engine::UiScrollRect>();
    if (!s || !s->content) return;
    for (const UiNode& n : layout.nodes) {
        if (n.object != s->content) continue;
        // The one-pixel allowance keeps a bar from appearing over a mere rounding difference.
        if (n.rect.h <= view.rect.h + 1 || view.rect.h <= 0) return;
        const float w = std::max(3.0f, 7 * view.pixel_scale), margin = 2 * view.pixel_scale;
        const Rect track{view.rect.right() - w - margin, view.rect.y + margin, w, view.rect.h - 2 * margin};
        // The thumb is to the track as the view is to the content. At scale 1, a 200 pixel view
        // has a 196 pixel track, and 800 pixels of content give a thumb of 49. The minimum of
        // three widths, here 21, keeps it visible for very long content.
        const float thumb_h = std::max(w * 3, track.h * view.rect.h / n.rect.h);
        // Position 1 is the top of the content, so it is turned round to measure down from the top
        // of the track.
        const float at = std::clamp(1.0f - s->vertical_normalized_position, 0.0f, 1.0f);
        const Rect thumb{track.x, track.y + (track.h - thumb_h) * at, w, thumb_h};
        // The clip in force is the one of the last node drawn, so the view's own has to be put
        // back first.
        set_clip(r, view.clip, layout.screen);
        fill_rounded(r, track, w / 2, {0.09f, 0.20f, 0.22f, 0.18f});
        fill_rounded(r, thumb, w / 2, {0.08f, 0.35f, 0.34f, 0.85f});
        return;
    }
}

}  // namespace

// Node objects are dereferenced, so they must still exist when this runs. The pointers in state
// are only compared.
void draw_ui(SDL_Renderer* r, TextureCache& textures, TextRenderer& text, const UiLayout& layout,
             const UiState& state, SDL_Surface* direct) {
    const auto& nodes = layout.nodes;
    std::vector<Color> tint(nodes.size(), Color::white());
    std::vector<int> open_views;  // scroll views whose bar waits for the end of their content
    // Closes, innermost first, the open views that do not contain the node about to be drawn; -1
    // closes them all. This relies on a view's descendants following it in the list without a
    // break.
    auto close_views = [&](int next) {
        while (!open_views.empty() && (next < 0 || !inside_subtree(layout, next, open_views.back()))) {
            draw_scroll_bar(r, layout, open_views.back());
            open_views.pop_back();
        }
    };
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        close_views(static_cast<int>(i));
        const UiNode& node = nodes[i];
        const engine::GameObject& o = *node.object;
        if (node.parent >= 0) tint[i] = tint[node.parent];
        Color own = Color::white();  // the state tint of this widget, which its children share
        WidgetLook look = WidgetLook::normal;
        if (is_widget(o)) {
            // Disabled wins over pressed, and pressed over focused. Focus brings no tint of its
            // own.
            if (!widget_interactable(o)) look = WidgetLook::disabled, own = dimmed;
            else if (state.pressed == &o) look = WidgetLook::pressed, own = held;
            else if (state.focused == &o) look = WidgetLook::focused;
        }
        const Color inherited = tint[i];
        tint[i] = multiply(tint[i], own);
        // Comes after the tint is stored, because children of a skipped node still read it. Canvas
        // roots only pass on their tint and are not drawn.
        if (node.parent < 0 || node.clip.empty() || intersect(node.rect, node.clip).empty()) continue;
        set_clip(r, node.clip, layout.screen);

        const auto* img = enabled_component<engine::UiImage>(o);
        bool variant_drawn = false;
        if (img) {
            std::string sprite = img->sprite;
            if (look != WidgetLook::normal && !sprite.empty()) {
                const std::string v = variant_sprite(sprite, look);
                // The variant is taken only if its picture exists; otherwise the normal one is
                // drawn with the state tint.
                if (v != sprite && textures.exists(v)) sprite = v, variant_drawn = true;
            }
            // On the grey disabled picture a half-faded label would be lost: fade it less.
            if (variant_drawn && look == WidgetLook::disabled) tint[i] = multiply(inherited, disabled_label);
            // A picture drawn for its state needs no state tint of its own.
            draw_image(r, textures, node, *img, variant_drawn ? inherited : tint[i], direct, sprite);
        }
        if (auto* t = enabled_component<engine::UiToggle>(o)) draw_toggle(r, node, *t, tint[i]);
        if (auto* f = enabled_component<engine::UiInputField>(o))
            draw_input(r, text, node, *f, img != nullptr, variant_drawn, state.focused == &o, state.caret_visible,
                       tint[i]);
        if (auto* t = enabled_component<engine::UiText>(o))
            draw_text_in(r, text, node.rect, t->text, t->font_size * node.pixel_scale, t->bold, align_of(t->align),
                         multiply(t->color, tint[i]), !t->from_top);
        // Only views that were actually drawn get here, so one clipped away entirely gets no bar.
        if (enabled_component<engine::UiScrollRect>(o)) open_views.push_back(static_cast<int>(i));
    }
    // Views whose content runs to the end of the list are still open at this point.
    close_views(-1);
    SDL_RenderSetClipRect(r, nullptr);
}

}  // namespace sdl
