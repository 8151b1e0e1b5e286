/*
 * Turns strings into white textures and measures them. Fonts are opened on first use per size and
 * weight, and finished textures are kept in a cache that owns them, so callers only borrow the
 * pointers. Each use stamps an entry with the frame counter, which end_frame advances and compares
 * to drop old entries. `ready_` gates font access: the constructor sets it last, and a font that
 * will not open clears it for good.
 */
#include "platform/sdl/text_renderer.h"

#include <algorithm>
#include <cstdlib>

#include <spdlog/spdlog.h>

namespace sdl {

namespace fs = std::filesystem;

namespace {
constexpr std::uint64_t keep_unused_frames = 120;
constexpr int min_pixel_size = 6, max_pixel_size = 256;
}  // namespace

std::optional<fs::path> TextRenderer::find_font(bool bold) {
    const char* name = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    std::vector<fs::path> dirs;
    // The environment folder is searched first, so it wins over the system ones. A variable that
    // is set but empty is ignored.
    if (const char* env = std::getenv("PADLARK_FONT_DIR"); env && *env) dirs.emplace_back(env);
    for (const char* d : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu", "/usr/share/fonts/TTF",
                          "/usr/local/share/fonts", "/usr/share/fonts/truetype"})
        dirs.emplace_back(d);
    // With an error code, a folder that cannot be examined counts as no match instead of throwing.
    std::error_code ec;
    for (const auto& d : dirs)
        if (fs::is_regular_file(d / name, ec)) return d / name;
    return std::nullopt;
}

TextRenderer::TextRenderer(SDL_Renderer* renderer) : renderer_(renderer) {
    // TTF_Init counts its callers, so each renderer holds its own reference.
    if (TTF_Init() != 0) {
        spdlog::error("text cannot be drawn: TTF_Init failed: {}", TTF_GetError());
        return;
    }
    // Recorded before the font search, so the destructor balances TTF_Init even when a missing
    // font ends the constructor early.
    ttf_started_ = true;
    for (int bold = 0; bold < 2; ++bold) {
        auto file = find_font(bold != 0);
        if (!file) {
            spdlog::error("text cannot be drawn: font {} not found (install the Debian package fonts-dejavu-core, "
                          "or set PADLARK_FONT_DIR to a folder holding it)",
                          bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
            return;
        }
        files_[bold] = *file;
    }
    ready_ = true;
}

TextRenderer::~TextRenderer() {
    // Fonts have to be closed before TTF_Quit. Left to the members' own destruction, they would be
    // closed after it.
    cache_.clear();
    fonts_.clear();
    if (ttf_started_) TTF_Quit();
}

TTF_Font* TextRenderer::font(int pixel_size, bool bold) {
    if (!ready_) return nullptr;
    pixel_size = std::clamp(pixel_size, min_pixel_size, max_pixel_size);
    auto& slot = fonts_[{pixel_size, bold}];
    if (!slot) {
        slot.reset(TTF_OpenFont(files_[bold ? 1 : 0].c_str(), pixel_size));
        if (!slot) {
            spdlog::error("cannot open font {}: {}", files_[bold ? 1 : 0].string(), TTF_GetError());
            // One failure turns off every size and weight, so the error is not logged again each
            // frame. Text already in the cache is still returned.
            ready_ = false;
            return nullptr;
        }
        TTF_SetFontHinting(slot.get(), TTF_HINTING_LIGHT);
    }
    return slot.get();
}

TextRenderer::Image TextRenderer::render(const std::string& text, int pixel_size, bool bold, int wrap_width,
                                         TextAlign align) {
    if (text.empty()) return {};
    // Clamped before the key is built, so requests for 300 and 256 share one entry.
    pixel_size = std::clamp(pixel_size, min_pixel_size, max_pixel_size);
    wrap_width = std::max(0, wrap_width);
    Key key{text, pixel_size, bold, wrap_width, static_cast<int>(align)};
    if (auto it = cache_.find(key); it != cache_.end()) {
        it->second.last_used = frame_;
        return {it->second.texture.get(), it->second.w, it->second.h};
    }
    TTF_Font* f = font(pixel_size, bold);
    if (!f) return {};
    // Alignment is a setting of the font, which is shared by all texts of this size and weight, so
    // it is set again before each rendering.
    TTF_SetFontWrappedAlign(f, align == TextAlign::left     ? TTF_WRAPPED_ALIGN_LEFT
                               : align == TextAlign::right ? TTF_WRAPPED_ALIGN_RIGHT
                                                           : TTF_WRAPPED_ALIGN_CENTER);
    const SDL_Color white{255, 255, 255, 255};
    SurfacePtr surface(TTF_RenderUTF8_Blended_Wrapped(f, text.c_str(), white, static_cast<Uint32>(wrap_width)));
    // A failed rendering is cached too, with a null texture, so it is not tried again until the
    // entry expires.
    Entry e;
    if (surface) {
        e.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
        if (e.texture) SDL_SetTextureBlendMode(e.texture.get(), SDL_BLENDMODE_BLEND);
        e.w = surface->w;
        e.h = surface->h;
    }
    e.last_used = frame_;
    // Taken before the entry is moved into the map. The move hands over ownership, but the texture
    // itself stays where it is.
    Image out{e.texture.get(), e.w, e.h};
    cache_.emplace(std::move(key), std::move(e));
    return out;
}

std::pair<int, int> TextRenderer::measure(const std::string& text, int pixel_size, bool bold) {
    TTF_Font* f = font(pixel_size, bold);
    if (!f) return {0, 0};
    int w = 0, h = 0;
    TTF_SizeUTF8(f, text.c_str(), &w, &h);
    // Uses the font's line spacing when that is larger than the measured height.
    return {w, std::max(h, TTF_FontLineSkip(f))};
}

void TextRenderer::end_frame() {
    ++frame_;
    // Sweeping only every 60th frame means an unused entry goes 121 to 180 frames after its last
    // use.
    if (frame_ % 60 != 0) return;
    std::erase_if(cache_, [&](const auto& kv) { return frame_ - kv.second.last_used > keep_unused_frames; });
}

}  // namespace sdl
