/*
 * Paints one frame back to front, laying out the UI anew in each draw that has a scene, and ends
 * the frame for both the textures and the text even when none is loaded.
 */
#include "platform/sdl/frame_renderer.h"

#include "platform/engine/engine.h"
#include "platform/sdl/sprite_painter.h"

namespace sdl {

FrameRenderer::FrameRenderer(SDL_Renderer* renderer, const engine::Resources& resources)
    : renderer_(renderer), textures_(renderer, resources), text_(renderer) {}

void FrameRenderer::draw(engine::Engine& engine, engine::Vec2 screen, const UiState& state) {
    const engine::Scene* scene = engine.has_scene_loaded() ? &engine.scene() : nullptr;
    draw_background(renderer_, scene, screen);
    sprites_drawn_ = 0;
    if (scene) {
        sprites_drawn_ = draw_world(renderer_, textures_, *scene, screen);
        layout_ = layout_ui(*scene, screen);
        draw_ui(renderer_, textures_, text_, layout_, state, direct_);
    } else {
        // Drops the previous scene's elements, so layout() does not go on offering them.
        layout_ = UiLayout{};
        layout_.screen = screen;
    }
    textures_.end_frame();
    text_.end_frame();
}

}  // namespace sdl
