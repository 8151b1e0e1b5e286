#pragma once
// Pictures as textures, rasterised at the size they are drawn. SVG files are
// rasterised again when the size on screen changes by more than a few percent,
// so nothing is blurry at any window size; each path keeps a few sizes.
//
// A picture that cannot be found or read is reported once, with its resource
// path, and drawn as a magenta placeholder. It never stops the game.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/sdl/sdl_handles.h"

namespace engine {
class Resources;
}

namespace sdl {

class TextureCache {
public:
    TextureCache(SDL_Renderer* renderer, const engine::Resources& resources);

    struct Picture {
        SDL_Texture* texture = nullptr;  // never null: the placeholder when missing
        int w = 0, h = 0;                // the texture's pixels
        float aspect = 1;                // the picture's own width / height
        bool missing = false;
        bool opaque = false;             // every pixel fully opaque: may be copied without blending
    };
    // The picture for a box of `w`×`h` pixels. With `stretch` it fills the box;
    // otherwise it keeps its proportions and the texture fits inside the box.
    Picture get(const std::string& path, int w, int h, bool stretch);

    // Whether a picture exists at the path (asked quietly: for optional variants).
    bool exists(const std::string& path);

    // The picture's own proportions (width / height), 1 when unknown.
    float aspect(const std::string& path);

    // Frees sizes not drawn for a while. Call once per drawn frame.
    void end_frame();

    // Resource paths reported missing or unreadable so far.
    const std::set<std::string>& failed_paths() const { return failed_; }
    std::size_t texture_count() const;
    std::uint64_t rasterisations() const { return rasterisations_; }
    // Pictures drawn from a nearby size because the frame's rasterising time was used up.
    std::uint64_t deferred() const { return deferred_; }

    // Rasterising time allowed per frame once a picture has some size to fall back on.
    static constexpr Uint64 rasterise_budget_ms = 8;

private:
    struct Sized {
        TexturePtr texture;
        int w = 0, h = 0;      // texture size
        int want_w = 0, want_h = 0;
        bool stretch = false;
        bool opaque = false;
        std::uint64_t last_used = 0;
    };
    struct Source {
        bool loaded = false, ok = false, svg = false;
        std::string bytes;     // file contents
        float aspect = 1;
        TexturePtr bitmap;     // non-SVG pictures: one texture at their own size
        int bitmap_w = 0, bitmap_h = 0;
        bool bitmap_opaque = false;
        std::vector<Sized> sizes;
    };
    Source& source(const std::string& path);
    Picture placeholder();
    TexturePtr rasterise(Source& src, const std::string& path, int w, int h, bool stretch, Sized& out);

    SDL_Renderer* renderer_;
    const engine::Resources& resources_;
    std::map<std::string, Source, std::less<>> sources_;
    std::set<std::string> failed_;
    std::map<std::string, bool, std::less<>> exists_;
    TexturePtr placeholder_;
    Uint64 budget_ticks() const;

    std::uint64_t frame_ = 0;
    std::uint64_t rasterisations_ = 0, deferred_ = 0;
    Uint64 spent_ticks_ = 0;
};

}  // namespace sdl
