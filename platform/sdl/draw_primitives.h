#pragma once
// Small drawing helpers over an SDL renderer: colours, flat and rounded boxes,
// textures with tint, thick lines.
#include "platform/engine/math.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/ui_layout.h"

namespace sdl {

SDL_Color to_sdl(engine::Color c);
engine::Color multiply(engine::Color a, engine::Color b);
SDL_FRect to_frect(const Rect& r);
// Whole pixels, so 1:1 textures are copied without resampling.
SDL_Rect to_pixels(const Rect& r);

void fill_rect(SDL_Renderer* r, const Rect& box, engine::Color c);
// The same into `target`, the surface the renderer draws on (32-bit XRGB), by a
// direct loop: SDL's blended fill costs several times more for screen-sized veils.
// Falls back to fill_rect for other formats.
void fill_rect_direct(SDL_Renderer* r, SDL_Surface* target, const Rect& box, const Rect& clip, engine::Color c);
void fill_rounded(SDL_Renderer* r, const Rect& box, float radius, engine::Color c);
// A rounded outline `width` pixels thick, inside the box.
void stroke_rounded(SDL_Renderer* r, const Rect& box, float radius, float width, engine::Color c);
void thick_line(SDL_Renderer* r, engine::Vec2 a, engine::Vec2 b, float width, engine::Color c);
// `angle` in degrees counter-clockwise (as object rotations are). An `opaque`
// texture drawn at full alpha and unrotated is copied without blending.
void draw_texture(SDL_Renderer* r, SDL_Texture* t, const Rect& dest, engine::Color tint, float angle = 0,
                  bool flip_x = false, bool flip_y = false, bool opaque = false);

// Limits drawing to `clip` unless it covers the whole `screen`.
void set_clip(SDL_Renderer* r, const Rect& clip, engine::Vec2 screen);

}  // namespace sdl
