/*
 * Translates one SDL event at a time into calls on the UiPointer it was given, and returns an
 * Action for what the caller must do itself: quit or toggle fullscreen. The only state kept
 * between events is which finger, if any, is acting as the pointer.
 */
#include "platform/sdl/sdl_input.h"

namespace sdl {

// Key presses and releases both take their names from here, so the two always match for the same
// key.
std::string SdlInput::key_name(SDL_Keycode key) {
    if (key == SDLK_AC_BACK) return "Escape";
    const char* name = SDL_GetKeyName(key);
    return name ? name : "";
}

// Mouse positions come in window units, which differ from the renderer's pixels on high-density
// displays: with a window 1280 wide and an output of 2560, x 100 becomes 200. A window size of
// zero leaves the scale at 1.
engine::Vec2 SdlInput::to_pixels(float x, float y, SDL_Window* window, SDL_Renderer* renderer) const {
    int ww = 0, wh = 0, rw = 0, rh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &rw, &rh);
    const float sx = ww > 0 ? static_cast<float>(rw) / ww : 1, sy = wh > 0 ? static_cast<float>(rh) / wh : 1;
    return {x * sx, y * sy};
}

SdlInput::Action SdlInput::handle(const SDL_Event& e, SDL_Window* window, SDL_Renderer* renderer) {
    switch (e.type) {
        case SDL_QUIT: return Action::quit;
        case SDL_MOUSEMOTION:
            // SDL also makes mouse events out of touches. The finger cases below handle those, so
            // letting them through here would count each touch twice.
            if (e.motion.which == SDL_TOUCH_MOUSEID) break;
            pointer_.move(to_pixels(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y), window, renderer));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (e.button.which == SDL_TOUCH_MOUSEID) break;
            const auto p = to_pixels(static_cast<float>(e.button.x), static_cast<float>(e.button.y), window, renderer);
            const bool down = e.type == SDL_MOUSEBUTTONDOWN;
            if (e.button.button == SDL_BUTTON_LEFT) {
                if (down) pointer_.press(p);
                else pointer_.release(p);
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                if (down) pointer_.press_secondary(p);
                else pointer_.release_secondary();
            }
            break;
        }
        case SDL_MOUSEWHEEL: {
            int x = 0, y = 0;
            // The position is asked for separately and is in window units like the other mouse
            // events, so it goes through to_pixels too.
            SDL_GetMouseState(&x, &y);
            const float steps = e.wheel.preciseY != 0 ? e.wheel.preciseY : static_cast<float>(e.wheel.y);
            // A flipped direction means the system has reversed the scroll values, so the sign is
            // turned back.
            pointer_.wheel(to_pixels(static_cast<float>(x), static_cast<float>(y), window, renderer),
                           e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -steps : steps);
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            int rw = 0, rh = 0;
            SDL_GetRendererOutputSize(renderer, &rw, &rh);
            // Finger positions run from 0 to 1 across the window, so they scale by the output size
            // directly: 0.5 on a width of 1280 is 640.
            const engine::Vec2 p{e.tfinger.x * rw, e.tfinger.y * rh};
            // Only the first finger down is the pointer; others are ignored until it lifts.
            if (e.type == SDL_FINGERDOWN) {
                if (finger_down_) break;
                finger_down_ = true;
                finger_ = e.tfinger.fingerId;
                pointer_.press(p);
            } else if (finger_down_ && e.tfinger.fingerId == finger_) {
                if (e.type == SDL_FINGERMOTION) {
                    pointer_.move(p);
                } else {
                    // A second finger still resting on the screen does not take over: its moves
                    // stay ignored, and only a new touch starts another press.
                    finger_down_ = false;
                    pointer_.release(p);
                }
            }
            break;
        }
        case SDL_KEYDOWN: {
            if (e.key.repeat) {
                // Held Backspace keeps deleting in a field; the game sees one press.
                if (pointer_.focused_field() && e.key.keysym.sym == SDLK_BACKSPACE) pointer_.key_down("Backspace");
                break;
            }
            const SDL_Keycode key = e.key.keysym.sym;
            if (key == SDLK_F11 || (key == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT))) {
                // The game gets this press as well as the caller getting the toggle, so the key's
                // later release has a press to go with it.
                pointer_.key_down(key_name(key));
                return Action::toggle_fullscreen;
            }
            // Pasting replaces the key press, so V is not passed on; without a focused field
            // Ctrl+V is an ordinary key.
            if (key == SDLK_v && (e.key.keysym.mod & KMOD_CTRL) && pointer_.focused_field()) {
                if (char* clip = SDL_GetClipboardText()) {
                    pointer_.text(clip);
                    // SDL hands over its own allocated copy of the clipboard, which must be
                    // released with SDL_free.
                    SDL_free(clip);
                }
                break;
            }
            pointer_.key_down(key_name(key));
            break;
        }
        case SDL_KEYUP:
            pointer_.key_up(key_name(e.key.keysym.sym));
            break;
        case SDL_TEXTINPUT:
            // Typed characters arrive here, apart from the key events, with keyboard layout and
            // Shift already applied.
            pointer_.text(e.text.text);
            break;
        default: break;
    }
    return Action::none;
}

}  // namespace sdl
