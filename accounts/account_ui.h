#pragma once
// What the account and menu components do to their panels: show and hide them,
// set and colour message texts, empty input fields, and find a fellow component
// on "Main Camera" (where every backend reply looks for the component it
// reports to, at the time it arrives). Each helper takes a null pointer
// quietly, as a scene may leave a field unset.
#include <string>
#include <string_view>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/math.h"
#include "platform/engine/scene.h"

namespace engine {
class UiInputField;
class UiText;
}  // namespace engine

namespace accounts {

inline constexpr std::string_view main_camera = "Main Camera";

// Message colours that read on the cream panel cards: red for what went wrong,
// green for what worked.
inline constexpr engine::Color error_red{0.75f, 0.11f, 0.09f, 1};
inline constexpr engine::Color success_green{0.08f, 0.50f, 0.22f, 1};

void show(engine::GameObject* panel, bool on);
bool shown(const engine::GameObject* panel);
void set_text(engine::UiText* text, std::string_view value);
void set_color(engine::UiText* text, engine::Color color);
void clear(engine::UiInputField* field);
std::string text_of(const engine::UiInputField* field);

// The component of type T on the loaded scene's "Main Camera", or null (the
// scene has changed, or it has none).
template <class T>
T* on_main_camera(engine::Engine& engine) {
    if (!engine.has_scene_loaded()) return nullptr;
    engine::GameObject* camera = engine.scene().find_any(main_camera);
    return camera ? camera->get_component<T>() : nullptr;
}

// The busy limit of a backend request: while `checkTimer` is set and the busy
// indicator is shown, the frame time adds up in `time`; past 30 seconds the
// limit clears `checkTimer`, hides the indicator and returns true (the caller
// then says "Please check your internet connection").
inline constexpr float busy_limit_seconds = 30;
inline constexpr std::string_view no_connection_message = "Please check your internet connection";
bool busy_limit_passed(bool& checkTimer, float& time, engine::GameObject* busy, double frame_seconds);

}  // namespace accounts
