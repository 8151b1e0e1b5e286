/*
 * Turns boxes, lines and textures given in float coordinates, with 0..1 colours, into SDL drawing.
 * Flat boxes and textures pass through to_pixels and land on whole pixels, while rounded shapes
 * and lines become triangles with fractional corners. Blend modes and colours stay set on the
 * renderer or texture after a call, so each drawing function sets its own first; the clip from
 * set_clip holds until it is changed.
 */
#include "platform/sdl/draw_primitives.h"

#include <algorithm>
#include <cmath>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sdl {

namespace {
// Clamping first keeps out-of-range values from wrapping in the 8-bit cast; 0.5 gives 127.5, which
// rounds to 128.
Uint8 channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Corner points of a rounded rectangle, clockwise on screen, for a triangle fan.
std::vector<SDL_FPoint> rounded_outline(const Rect& b, float radius) {
    // A radius over half the shorter side would make the arcs overlap: a 40x20 box asked for 15
    // gets 10.
    radius = std::clamp(radius, 0.0f, std::min(b.w, b.h) / 2);
    const int steps = radius < 4 ? 2 : 6;
    std::vector<SDL_FPoint> pts;
    const float cx[4] = {b.right() - radius, b.right() - radius, b.x + radius, b.x + radius};
    const float cy[4] = {b.y + radius, b.bottom() - radius, b.bottom() - radius, b.y + radius};
    // Degrees with y pointing down, so -90 is up: the first arc runs from the top edge to the
    // right edge around the top-right centre.
    const float start[4] = {-90, 0, 90, 180};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i <= steps; ++i) {
            const float a = (start[c] + 90.0f * i / steps) * 3.14159265f / 180;
            pts.push_back({cx[c] + radius * std::cos(a), cy[c] + radius * std::sin(a)});
        }
    return pts;
}
}  // namespace

SDL_Color to_sdl(engine::Color c) { return {channel(c.r), channel(c.g), channel(c.b), channel(c.a)}; }

engine::Color multiply(engine::Color a, engine::Color b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

SDL_FRect to_frect(const Rect& r) { return {r.x, r.y, r.w, r.h}; }

SDL_Rect to_pixels(const Rect& r) {
    // Edges are rounded, not the size, so boxes that touch still touch: x 0.4 with width 10.2
    // covers 0 to 11, and a neighbour starting at 10.6 begins at 11.
    const int x0 = static_cast<int>(std::lround(r.x)), y0 = static_cast<int>(std::lround(r.y));
    const int x1 = static_cast<int>(std::lround(r.right())), y1 = static_cast<int>(std::lround(r.bottom()));
    return {x0, y0, x1 - x0, y1 - y0};
}

void fill_rect(SDL_Renderer* r, const Rect& box, engine::Color c) {
    if (c.a <= 0 || box.empty()) return;
    const SDL_Color s = to_sdl(c);
    SDL_SetRenderDrawBlendMode(r, s.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(r, s.r, s.g, s.b, s.a);
    const SDL_Rect px = to_pixels(box);
    SDL_RenderFillRect(r, &px);
}

void fill_rect_direct(SDL_Renderer* r, SDL_Surface* target, const Rect& box, const Rect& clip, engine::Color c) {
    if (c.a <= 0 || box.empty()) return;
    if (!target || target->format->format != SDL_PIXELFORMAT_RGB888 || c.a >= 1) {
        fill_rect(r, box, c);
        return;
    }
    // Writing to memory bypasses the renderer's clip, so the box is cut to the clip and to the
    // surface here, before the loop computes any address.
    const SDL_Rect px = to_pixels(intersect(intersect(box, clip), {0, 0, static_cast<float>(target->w),
                                                                    static_cast<float>(target->h)}));
    if (px.w <= 0 || px.h <= 0) return;
    SDL_RenderFlush(r);  // what was queued lands before we blend over it
    const SDL_Color s = to_sdl(c);
    // Stretching 255 to 256 lets a shift by 8 stand in for the division. Alpha 128 gives a = 129
    // and ia = 127, so black over a channel of 200 leaves 200 * 127 >> 8 = 99.
    const Uint32 a = s.a + (s.a >> 7);  // 0..256
    const Uint32 ia = 256 - a;
    // Red and blue share one multiplication: blue times a is at most 255 * 256 = 65280, which fits
    // in 16 bits and never carries into red.
    const Uint32 crb = ((Uint32{s.r} << 16) | s.b) * a, cg = (Uint32{s.g} << 8) * a;
    for (int y = px.y; y < px.y + px.h; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(target->pixels) + y * target->pitch) + px.x;
        int x = 0;
#if defined(__SSE2__)
        // Four pixels at a time in 16-bit lanes: d * (256 - a) + c * a never passes 65280.
        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_set1_epi16(static_cast<short>(ia));
        // Lanes follow the bytes in memory: blue, green, red, unused. Products over 32767 turn
        // negative as short but keep their bits, and the logical shift below reads them as
        // unsigned.
        const __m128i add = _mm_setr_epi16(static_cast<short>(s.b * a), static_cast<short>(s.g * a),
                                           static_cast<short>(s.r * a), 0, static_cast<short>(s.b * a),
                                           static_cast<short>(s.g * a), static_cast<short>(s.r * a), 0);
        for (; x + 4 <= px.w; x += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
            __m128i lo = _mm_unpacklo_epi8(p, zero), hi = _mm_unpackhi_epi8(p, zero);
            lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, keep), add), 8);
            hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hi, keep), add), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
        }
#endif
        for (; x < px.w; ++x) {
            const Uint32 d = row[x];
            const Uint32 rb = (((d & 0xFF00FFu) * ia + crb) >> 8) & 0xFF00FFu;
            const Uint32 g = (((d & 0x00FF00u) * ia + cg) >> 8) & 0x00FF00u;
            row[x] = rb | g;
        }
    }
}

void fill_rounded(SDL_Renderer* r, const Rect& box, float radius, engine::Color c) {
    if (c.a <= 0 || box.empty()) return;
    const auto pts = rounded_outline(box, radius);
    const SDL_Color s = to_sdl(c);
    std::vector<SDL_Vertex> v;
    v.reserve(pts.size() * 3);
    const SDL_FPoint centre{box.x + box.w / 2, box.y + box.h / 2};
    // The modulo joins the last outline point to the first, which closes the fan.
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const SDL_FPoint& a = pts[i];
        const SDL_FPoint& b = pts[(i + 1) % pts.size()];
        v.push_back({centre, s, {0, 0}});
        v.push_back({a, s, {0, 0}});
        v.push_back({b, s, {0, 0}});
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void stroke_rounded(SDL_Renderer* r, const Rect& box, float radius, float width, engine::Color c) {
    if (c.a <= 0 || box.empty() || width <= 0) return;
    const auto outer = rounded_outline(box, radius);
    const Rect in{box.x + width, box.y + width, box.w - 2 * width, box.h - 2 * width};
    // Taking the width off the radius too keeps both arcs around one centre: radius 10 and width 2
    // give 8, and 2 + 8 is again 10 from the box's edge.
    const auto inner = rounded_outline(in, std::max(0.0f, radius - width));
    if (inner.size() != outer.size()) return;
    const SDL_Color s = to_sdl(c);
    std::vector<SDL_Vertex> v;
    for (std::size_t i = 0; i < outer.size(); ++i) {
        const std::size_t j = (i + 1) % outer.size();
        v.push_back({outer[i], s, {0, 0}});
        v.push_back({outer[j], s, {0, 0}});
        v.push_back({inner[i], s, {0, 0}});
        v.push_back({inner[i], s, {0, 0}});
        v.push_back({outer[j], s, {0, 0}});
        v.push_back({inner[j], s, {0, 0}});
    }
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, nullptr, v.data(), static_cast<int>(v.size()), nullptr, 0);
}

void thick_line(SDL_Renderer* r, engine::Vec2 a, engine::Vec2 b, float width, engine::Color c) {
    const engine::Vec2 d = b - a;
    const float len = d.length();
    if (len <= 0 || c.a <= 0) return;
    // Perpendicular to the line and half the width long: from (0,0) to (10,0) with width 4 it is
    // (0,2), so the corners lie at y 2 and -2. The early return for zero length keeps this from
    // dividing by zero.
    const engine::Vec2 n{-d.y / len * width / 2, d.x / len * width / 2};
    const SDL_Color s = to_sdl(c);
    const SDL_FPoint p[4] = {{a.x + n.x, a.y + n.y}, {b.x + n.x, b.y + n.y}, {b.x - n.x, b.y - n.y}, {a.x - n.x, a.y - n.y}};
    const SDL_Vertex v[6] = {{p[0], s, {0, 0}}, {p[1], s, {0, 0}}, {p[2], s, {0, 0}},
                             {p[0], s, {0, 0}}, {p[2], s, {0, 0}}, {p[3], s, {0, 0}}};
    SDL_SetRenderDrawBlendMode(r, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(r, nullptr, v, 6, nullptr, 0);
}

void draw_texture(SDL_Renderer* r, SDL_Texture* t, const Rect& dest, engine::Color tint, float angle, bool flip_x,
                  bool flip_y, bool opaque) {
    if (!t || tint.a <= 0 || dest.empty()) return;
    const SDL_Color s = to_sdl(tint);
    SDL_SetTextureBlendMode(t, opaque && s.a == 255 && angle == 0 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    // Colour and alpha modulation stay on the texture between draws, so both are set even for a
    // plain white tint; otherwise the last tint would carry over.
    SDL_SetTextureColorMod(t, s.r, s.g, s.b);
    SDL_SetTextureAlphaMod(t, s.a);
    const SDL_Rect px = to_pixels(dest);
    if (angle == 0 && !flip_x && !flip_y) {
        SDL_RenderCopy(r, t, nullptr, &px);
        return;
    }
    const int flip = (flip_x ? SDL_FLIP_HORIZONTAL : 0) | (flip_y ? SDL_FLIP_VERTICAL : 0);
    // SDL turns clockwise for positive angles, hence the minus; the null centre makes it turn
    // about the middle of px.
    SDL_RenderCopyEx(r, t, nullptr, &px, -angle, nullptr, static_cast<SDL_RendererFlip>(flip));
}

void set_clip(SDL_Renderer* r, const Rect& clip, engine::Vec2 screen) {
    if (clip.x <= 0 && clip.y <= 0 && clip.right() >= screen.x && clip.bottom() >= screen.y) {
        SDL_RenderSetClipRect(r, nullptr);
        return;
    }
    SDL_Rect px = to_pixels(clip);
    // A null rectangle would turn clipping off, so an empty clip goes in as a zero-sized
    // rectangle, and a negative size never reaches SDL.
    if (px.w <= 0 || px.h <= 0) px = {0, 0, 0, 0};
    SDL_RenderSetClipRect(r, &px);
}

}  // namespace sdl
