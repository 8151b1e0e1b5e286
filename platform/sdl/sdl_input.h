#pragma once
// SDL events in, pointer and key calls out: the mouse and the first finger on a
// touch screen are the primary pointer, the right mouse button the secondary
// one; keys go by their SDL names ("Escape", "F11", "A"), and the Android back
// key counts as Escape. Positions are turned into the renderer's pixels.
#include <string>

#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/ui_pointer.h"

namespace sdl {

class SdlInput {
public:
    explicit SdlInput(UiPointer& pointer) : pointer_(pointer) {}

    enum class Action { none, quit, toggle_fullscreen };
    Action handle(const SDL_Event& event, SDL_Window* window, SDL_Renderer* renderer);

    // The SDL name of a key, as the game reads it.
    static std::string key_name(SDL_Keycode key);

private:
    engine::Vec2 to_pixels(float x, float y, SDL_Window* window, SDL_Renderer* renderer) const;

    UiPointer& pointer_;
    SDL_FingerID finger_ = 0;
    bool finger_down_ = false;
};

}  // namespace sdl
