#pragma once
// Which UI object is under the pointer, and whether the press belongs to the UI
// instead of the game world. Pure (no SDL), over a layout of the frame on screen.
//
// The topmost visible UI graphic under the point decides, as a player sees it.
// Its nearest button, toggle or input field (itself or an ancestor) gets the
// press. The world does not see a press that starts over such a widget, over a
// scroll view, or over a panel: a visible image whose subtree holds a widget (a
// card with buttons, the veil behind it), or that lies inside such an image.
#include "platform/engine/math.h"
#include "platform/sdl/ui_layout.h"

namespace sdl {

struct UiHit {
    int node = -1;                          // topmost node hit, -1 for none
    engine::GameObject* widget = nullptr;   // the button, toggle or input field it belongs to
    int scroll = -1;                        // the scroll view it lies in, if any
    bool takes_pointer = false;             // true: not fed to the game's pointer
};

UiHit hit_test(const UiLayout& layout, engine::Vec2 point);

// A button, toggle or input field (enabled component) is on the object.
bool is_widget(const engine::GameObject& object);

}  // namespace sdl
