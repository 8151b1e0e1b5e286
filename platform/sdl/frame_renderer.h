#pragma once
// One drawn frame of the loaded scene: background, world sprites through the
// main camera, then the UI canvases. Keeps the textures and text between frames
// and the UI layout it drew, which is what the pointer is tested against.
#include "platform/engine/math.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/text_renderer.h"
#include "platform/sdl/texture_cache.h"
#include "platform/sdl/ui_layout.h"
#include "platform/sdl/ui_painter.h"

namespace engine {
class Engine;
class Resources;
}  // namespace engine

namespace sdl {

class FrameRenderer {
public:
    FrameRenderer(SDL_Renderer* renderer, const engine::Resources& resources);

    // Draws the engine's scene on a target of `screen` pixels (nothing is presented).
    void draw(engine::Engine& engine, engine::Vec2 screen, const UiState& state = {});

    // The memory surface the renderer draws on, when there is one (screenshots,
    // benchmarks): lets large translucent fills skip SDL's slow blended fill.
    void set_direct_target(SDL_Surface* surface) { direct_ = surface; }

    const UiLayout& layout() const { return layout_; }
    TextureCache& textures() { return textures_; }
    TextRenderer& text() { return text_; }
    int sprites_drawn() const { return sprites_drawn_; }

private:
    SDL_Renderer* renderer_;
    TextureCache textures_;
    TextRenderer text_;
    UiLayout layout_;
    int sprites_drawn_ = 0;
    SDL_Surface* direct_ = nullptr;
};

}  // namespace sdl
