#pragma once
// Small builders for user-interface objects: every one is a scene object with a
// RectTransform under the canvas, named after the field or operation it serves.
#include <functional>
#include <string>

#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/engine/ui_widgets.h"

namespace engine {
class Scene;
}

namespace ui {

// Palette of the game's panels (see the art direction).
inline constexpr engine::Color veil{0.02f, 0.08f, 0.10f, 0.62f};
inline constexpr engine::Color card{0.98f, 0.96f, 0.88f, 1};
inline constexpr engine::Color ink{0.12f, 0.20f, 0.18f, 1};
inline constexpr engine::Color plate{0.07f, 0.26f, 0.27f, 0.85f};
inline constexpr engine::Color gold{0.93f, 0.74f, 0.23f, 1};

engine::GameObject& object(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                           engine::Vec2 centre, engine::Vec2 size);
engine::UiText& text(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                     engine::Vec2 centre, engine::Vec2 size, std::string value, float font_size = 24,
                     engine::Color color = ink, bool bold = false);
engine::UiImage& image(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                       engine::Vec2 centre, engine::Vec2 size, std::string sprite, engine::Color color = {});
// A button named after the operation it triggers, with its label as a child text.
engine::UiButton& button(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                         engine::Vec2 centre, engine::Vec2 size, std::string label, std::function<void()> on_click,
                         std::string sprite = "Graphics/UI/button_normal");
// A modal panel: a dark veil over the whole screen holding a rounded card with a
// title. Returns the veil (the panel object, hidden); the card is its child "<name>Card".
engine::GameObject& modal(engine::Scene& scene, std::string name, engine::GameObject& canvas, std::string title,
                          engine::Vec2 card_size);
engine::GameObject& card_of(engine::GameObject& panel);
// An input field on the field frame picture, with a hint shown while it is empty.
engine::UiInputField& input(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                            engine::Vec2 centre, engine::Vec2 size, std::string placeholder, bool password = false);
// A toggle box with its label to the right of it.
engine::UiToggle& toggle(engine::Scene& scene, std::string name, engine::GameObject& parent, engine::Vec2 anchor,
                         engine::Vec2 centre, engine::Vec2 size, std::string label, std::function<void(bool)> on_change);

}  // namespace ui
