#pragma once
// Draws the laid-out UI: images (pictures or flat colours), texts, buttons
// (dimmed when they cannot be clicked, darker while held), toggles, input fields
// (masked for passwords, with a caret when focused) and scroll views (clipped).
#include "platform/engine/game_object.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/text_renderer.h"
#include "platform/sdl/texture_cache.h"
#include "platform/sdl/ui_layout.h"

namespace sdl {

// What the pointer and keyboard are doing to the UI, for drawing.
struct UiState {
    const engine::GameObject* focused = nullptr;  // input field taking text
    const engine::GameObject* pressed = nullptr;  // widget held down
    bool caret_visible = true;
};

// Pictures of widgets may come in state variants, used when they exist: a button
// picture ending in "_normal" has "_pressed" and "_disabled" siblings, an input
// field's frame a "_focused" one. Without them the picture is tinted instead.
enum class WidgetLook { normal, pressed, disabled, focused };
std::string variant_sprite(const std::string& sprite, WidgetLook look);

// The text shown for an input field's value: one bullet per character when masked.
std::string shown_input_text(const std::string& text, bool password);

// `direct`: the surface the renderer draws on, when it is one we own (software
// rendering into memory); large translucent flat boxes are then blended directly.
void draw_ui(SDL_Renderer* renderer, TextureCache& textures, TextRenderer& text, const UiLayout& layout,
             const UiState& state, SDL_Surface* direct = nullptr);

}  // namespace sdl
