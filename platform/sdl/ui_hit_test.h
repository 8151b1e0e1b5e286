#pragma once
// Which UI object is under the pointer, and whether the press belongs to the UI
// instead of the game world. Pure (no SDL), over a layout of the frame on screen.
//
// The topmost UI graphic under the point decides, as a player sees it: its
// nearest button, toggle or input field (itself or an ancestor) gets the press.
// A panel stops the search: a visible image whose subtree holds a widget (a card
// with buttons, the veil behind it) or that lies inside such an image, so nothing
// under a modal card can be pressed. A plain picture that is no panel (an icon
// drawn over a button, a decoration) lets a widget under it take the press.
// The world does not see a press that starts over a widget, a scroll view or a panel.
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
