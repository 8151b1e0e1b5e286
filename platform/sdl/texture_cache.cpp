/*
 * Loads pictures by resource path and hands out textures suited to the size wanted. Each path is
 * loaded at most once: a bitmap becomes a single texture, while an SVG keeps its text and gains a
 * texture for each distinct size. An SVG request is first fitted to the picture's proportions,
 * then matched against existing sizes, and only then rasterised or served from a near size,
 * depending on the time already spent this frame. end_frame resets that time and removes old
 * sizes, so it has to run once per frame. Pictures that failed share one placeholder.
 */
#include "platform/sdl/texture_cache.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <SDL_image.h>
#include <spdlog/spdlog.h>

#include "platform/engine/resources.h"
#include "platform/sdl/svg_text.h"

namespace sdl {

namespace {

constexpr int max_texture_side = 4096;
constexpr std::uint64_t keep_unused_frames = 180;

// Allows 4 percent of the wanted side, but at least 2 pixels: 100 accepts 96 to 104, and 20
// accepts 18 to 22.
bool close_enough(int have, int want) {
    const int tolerance = std::max(2, static_cast<int>(std::lround(want * 0.04)));
    return std::abs(have - want) <= tolerance;
}

// The lower bound of 1 keeps very thin pictures from getting a side of zero, which also keeps
// later divisions by a side valid.
int clamp_side(float v) { return std::clamp(static_cast<int>(std::lround(v)), 1, max_texture_side); }

// Opaque pictures (backgrounds) are copied without blending: several times faster
// in the software renderer. The rasteriser's anti-aliasing leaves the outermost
// pixels of a full-bleed picture slightly transparent; when everything inside is
// opaque those edges are made opaque too.
bool make_opaque_if_solid(SDL_Surface* s) {
    if (!s->format->Amask) return true;
    // The scan below reads whole 32-bit pixels and needs an interior. A 3x3 picture has one inner
    // pixel; anything smaller has none and would pass without a test.
    if (s->format->BytesPerPixel != 4 || s->w < 3 || s->h < 3) return false;
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    const Uint32 a = s->format->Amask;
    // `pitch` counts bytes and may include padding, so the row is found in bytes before the cast
    // to pixels.
    auto row = [&](int y) { return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch); };
    bool solid = true;
    for (int y = 1; solid && y < s->h - 1; ++y) {
        const Uint32* r = row(y);
        for (int x = 1; x < s->w - 1; ++x)
            if ((r[x] & a) != a) {
                solid = false;
                break;
            }
    }
    // Pixels change only after the whole interior has passed, so a picture with real transparency
    // is left as it was. The first and last rows are filled completely, the others only at their
    // two ends.
    if (solid)
        for (int y = 0; y < s->h; ++y) {
            Uint32* r = row(y);
            if (y == 0 || y == s->h - 1)
                for (int x = 0; x < s->w; ++x) r[x] |= a;
            else
                r[0] |= a, r[s->w - 1] |= a;
        }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    return solid;
}

}  // namespace

// Loads nothing yet. The resources are held by reference and must outlive the cache.
TextureCache::TextureCache(SDL_Renderer* renderer, const engine::Resources& resources)
    : renderer_(renderer), resources_(resources) {}

// The returned reference stays valid across later calls, because map nodes do not move and no
// source is ever erased. Callers must check `ok`, which is set only at the end of a successful
// load.
TextureCache::Source& TextureCache::source(const std::string& path) {
    auto it = sources_.find(path);
    if (it == sources_.end()) it = sources_.emplace(path, Source{}).first;
    Source& src = it->second;
    if (src.loaded) return src;
    // Set before the work starts, so a path that fails is neither read nor reported again.
    src.loaded = true;

    const auto found = resources_.find_image(path);
    auto fail = [&](const std::string& why) {
        spdlog::error("{}", why);
        failed_.insert(path);
    };
    if (!found) {
        fail(found.error);
        return src;
    }
    std::ifstream in(found.file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    src.bytes = bytes.str();
    // Catches a file that could not be opened. An empty file that opens gets past this and is
    // rejected below, by the size check or the decoder.
    if (!in && src.bytes.empty()) {
        fail("cannot read picture \"" + path + "\" (" + found.file.string() + ")");
        return src;
    }
    src.svg = found.file.extension() == ".svg";
    if (src.svg) {
        const auto natural = svg_natural_size(src.bytes);
        if (!natural) {
            fail("picture \"" + path + "\" (" + found.file.string() + ") is not an SVG drawing with a size");
            return src;
        }
        // Both sides are known to be positive here, so a 200x100 drawing gives 2.
        src.aspect = natural->x / natural->y;
    } else {
        // The stream reads straight from `src.bytes` without copying, so the bytes must stay until
        // decoding is done. The 1 in the load call closes the stream.
        SDL_RWops* rw = SDL_RWFromConstMem(src.bytes.data(), static_cast<int>(src.bytes.size()));
        SurfacePtr surface(IMG_Load_RW(rw, 1));
        if (!surface) {
            fail("cannot read picture \"" + path + "\" (" + found.file.string() + "): " + IMG_GetError());
            return src;
        }
        // Has to come before the texture is made, since it may edit the surface's edge pixels.
        src.bitmap_opaque = make_opaque_if_solid(surface.get());
        src.bitmap.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
        if (!src.bitmap) {
            fail("cannot make a texture of \"" + path + "\": " + SDL_GetError());
            return src;
        }
        SDL_SetTextureBlendMode(src.bitmap.get(), SDL_BLENDMODE_BLEND);
        SDL_SetTextureScaleMode(src.bitmap.get(), SDL_ScaleModeLinear);
        src.bitmap_w = surface->w;
        src.bitmap_h = surface->h;
        src.aspect = static_cast<float>(surface->w) / static_cast<float>(std::max(1, surface->h));
        // A bitmap is never decoded again, so its file contents can go. An SVG keeps them for
        // later sizes.
        src.bytes.clear();
    }
    src.ok = true;
    return src;
}

bool TextureCache::exists(const std::string& path) {
    auto it = exists_.find(path);
    // Both answers are remembered, so a file added later is not noticed. The picture is not loaded
    // and the path is not marked as failed.
    if (it == exists_.end()) it = exists_.emplace(path, static_cast<bool>(resources_.find_image(path))).first;
    return it->second;
}

float TextureCache::aspect(const std::string& path) {
    // The first call for a path loads the picture, and reports it if that fails.
    const Source& src = source(path);
    return src.ok ? src.aspect : 1;
}

TextureCache::Picture TextureCache::placeholder() {
    if (!placeholder_) {
        // Magenta and black checks: impossible to mistake for artwork.
        SurfacePtr s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
        if (s) {
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x) {
                    // Gives checks of 4x4 pixels: at (5, 2) the sum is 1 + 0, which is odd and
                    // therefore dark.
                    const bool light = ((x / 4) + (y / 4)) % 2 == 0;
                    auto* row = static_cast<Uint32*>(s->pixels) + y * (s->pitch / 4);
                    row[x] = light ? 0xFFFF00FFu : 0xFF400040u;
                }
            placeholder_.reset(SDL_CreateTextureFromSurface(renderer_, s.get()));
            // Nearest scaling keeps the check edges hard when the 8x8 texture is enlarged.
            if (placeholder_) SDL_SetTextureScaleMode(placeholder_.get(), SDL_ScaleModeNearest);
        }
    }
    return {placeholder_.get(), 8, 8, 1, true};
}

// Fills only the texture's size and opacity in `out`; get() adds the requested size and the frame
// stamp. A null result means nothing was made.
TexturePtr TextureCache::rasterise(Source& src, const std::string& path, int w, int h, bool stretch, Sized& out) {
    SurfacePtr surface;
    if (stretch) {
        const auto text = svg_with_size(src.bytes, w, h);
        if (text) {
            SDL_RWops* rw = SDL_RWFromConstMem(text->data(), static_cast<int>(text->size()));
            // This loader takes the size declared in the text, which svg_with_size has just set to
            // w by h. It leaves the stream open, so it is closed by hand.
            surface.reset(IMG_LoadSVG_RW(rw));
            SDL_RWclose(rw);
        }
    } else {
        SDL_RWops* rw = SDL_RWFromConstMem(src.bytes.data(), static_cast<int>(src.bytes.size()));
        surface.reset(IMG_LoadSizedSVG_RW(rw, w, h));
        SDL_RWclose(rw);
    }
    ++rasterisations_;
    if (!surface) {
        spdlog::error("cannot rasterise picture \"{}\" at {}x{}: {}", path, w, h, IMG_GetError());
        failed_.insert(path);
        // Later requests then go straight to the placeholder instead of rasterising and logging
        // again each frame. Sizes made earlier for this path are no longer handed out either.
        src.ok = false;
        return nullptr;
    }
    out.opaque = make_opaque_if_solid(surface.get());
    TexturePtr texture(SDL_CreateTextureFromSurface(renderer_, surface.get()));
    // `ok` stays true here, unlike after a failed rasterisation, so the next request tries again.
    if (!texture) return nullptr;
    SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture.get(), SDL_ScaleModeLinear);
    out.w = surface->w;
    out.h = surface->h;
    return texture;
}

TextureCache::Picture TextureCache::get(const std::string& path, int w, int h, bool stretch) {
    Source& src = source(path);
    if (!src.ok) return placeholder();
    // A bitmap has one texture at its own size; the box and `stretch` are ignored, and scaling is
    // left to the drawing.
    if (!src.svg) return {src.bitmap.get(), src.bitmap_w, src.bitmap_h, src.aspect, false, src.bitmap_opaque};

    w = clamp_side(static_cast<float>(w));
    h = clamp_side(static_cast<float>(h));
    const float box_aspect = static_cast<float>(w) / static_cast<float>(h);
    // Within 2 percent of the picture's own proportions, stretching is dropped so that both kinds
    // of request share the same sizes. With aspect 2, a 202x100 box is off by 0.02, under the
    // limit of 0.04.
    if (stretch && std::abs(box_aspect - src.aspect) <= 0.02f * src.aspect) stretch = false;
    // With aspect 2, a 300x100 box becomes 200x100 and a 100x100 box becomes 100x50.
    if (!stretch) {
        // The largest box of the picture's proportions inside w×h.
        if (box_aspect > src.aspect) w = clamp_side(static_cast<float>(h) * src.aspect);
        else h = clamp_side(static_cast<float>(w) / src.aspect);
    }
    // Takes the first size within tolerance on both sides, which need not be the closest one.
    for (auto& s : src.sizes)
        if (s.stretch == stretch && close_enough(s.want_w, w) && close_enough(s.want_h, h)) {
            s.last_used = frame_;
            return {s.texture.get(), s.w, s.h, src.aspect, false, s.opaque};
        }
    // While a window is being resized every size is new. Past this frame's budget a
    // picture is drawn from its nearest size (slightly soft for a frame or two) and
    // rasterised sharp in a later frame, so resizing stays smooth.
    if (spent_ticks_ > budget_ticks() && !src.sizes.empty()) {
        // Distance is the sum of both side differences: for 200x100, a size of 180x90 scores 30
        // and beats 240x120 with 60.
        Sized* nearest = nullptr;
        for (auto& s : src.sizes)
            if (s.stretch == stretch &&
                (!nearest || std::abs(s.want_w - w) + std::abs(s.want_h - h) <
                                 std::abs(nearest->want_w - w) + std::abs(nearest->want_h - h)))
                nearest = &s;
        // Null when the existing sizes are all of the other stretch kind. The picture is then
        // rasterised even though the budget is spent.
        if (nearest) {
            nearest->last_used = frame_;
            ++deferred_;
            return {nearest->texture.get(), nearest->w, nearest->h, src.aspect, false, nearest->opaque};
        }
    }
    Sized made;
    const Uint64 started = SDL_GetPerformanceCounter();
    made.texture = rasterise(src, path, w, h, stretch, made);
    // Failed attempts count as well. The budget is tested before the work, so a single slow
    // picture can still overrun it.
    spent_ticks_ += SDL_GetPerformanceCounter() - started;
    if (!made.texture) return placeholder();
    // Later requests are compared with the size asked for, not with the surface's real size, so a
    // rounding difference in the rasteriser cannot cause a miss.
    made.want_w = w;
    made.want_h = h;
    made.stretch = stretch;
    made.last_used = frame_;
    // This may move the other entries, but pictures handed out earlier hold the SDL texture
    // pointer, which does not change.
    src.sizes.push_back(std::move(made));
    const Sized& s = src.sizes.back();
    return {s.texture.get(), s.w, s.h, src.aspect, false, s.opaque};
}

Uint64 TextureCache::budget_ticks() const {
    // Multiplies before dividing to keep precision: at 1,000,000 ticks per second, 8 ms is 8000
    // ticks.
    return SDL_GetPerformanceFrequency() * rasterise_budget_ms / 1000;
}

void TextureCache::end_frame() {
    ++frame_;
    spent_ticks_ = 0;
    if (frame_ % 60 != 0) return;
    // Only SVG sizes expire, 181 to 240 frames after their last use; bitmaps and SVG text stay.
    // Pointers from get() may end here, so they should not be kept across frames.
    for (auto& [path, src] : sources_)
        std::erase_if(src.sizes, [&](const Sized& s) { return frame_ - s.last_used > keep_unused_frames; });
}

std::size_t TextureCache::texture_count() const {
    std::size_t n = 0;
    // The placeholder is not counted.
    for (const auto& [path, src] : sources_) n += src.sizes.size() + (src.bitmap ? 1 : 0);
    return n;
}

}  // namespace sdl
