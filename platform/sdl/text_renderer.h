#pragma once
// Text through SDL2_ttf in DejaVu Sans (regular and bold), found at run time in
// the system's font folders. Rendered white and cached per text, size, weight,
// wrap width and alignment; the colour is applied when drawing.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>

#include "platform/sdl/sdl_handles.h"

namespace sdl {

enum class TextAlign { left, center, right };

class TextRenderer {
public:
    explicit TextRenderer(SDL_Renderer* renderer);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    // False when TTF could not start or the font file is missing (reported once).
    bool available() const { return ready_; }

    struct Image {
        SDL_Texture* texture = nullptr;  // null for empty text or without fonts
        int w = 0, h = 0;
    };
    // `wrap_width` 0: lines break only at newlines.
    Image render(const std::string& text, int pixel_size, bool bold, int wrap_width, TextAlign align);
    // Width and line height of one line, without making a texture.
    std::pair<int, int> measure(const std::string& text, int pixel_size, bool bold);

    void end_frame();

    // The font file, searched in PADLARK_FONT_DIR and the usual system folders.
    static std::optional<std::filesystem::path> find_font(bool bold);

private:
    TTF_Font* font(int pixel_size, bool bold);

    struct Entry {
        TexturePtr texture;
        int w = 0, h = 0;
        std::uint64_t last_used = 0;
    };
    using Key = std::tuple<std::string, int, bool, int, int>;
    SDL_Renderer* renderer_;
    bool ready_ = false;
    bool ttf_started_ = false;
    std::filesystem::path files_[2];
    std::map<std::pair<int, bool>, FontPtr> fonts_;
    std::map<Key, Entry> cache_;
    std::uint64_t frame_ = 0;
};

}  // namespace sdl
