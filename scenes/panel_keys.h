#pragma once
// The Escape key (and a phone's back key) in a gameplay scene: it closes the
// topmost panel that has a way out, through that panel's own button, or, with
// no such panel open, asks the quit question, as the quit button in the corner
// does. Panels that wait for something (the toss, the victory panel, the
// time-up pop-up, a busy indicator) keep it from doing anything.
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"

class PanelKeys : public engine::Component {
public:
    struct Closable {
        engine::GameObject* panel = nullptr;
        std::string button;  // the button whose click closes it
    };
    std::vector<Closable> closable;              // in drawing order: the last shown is on top
    std::vector<engine::GameObject*> waiting;    // while one of these shows, Escape does nothing
    // The quit buttons to try, the player to move's first.
    std::function<std::vector<std::string>()> quit_buttons;

    void fixed_update() override;
    // What Escape does now (also used by update() while the game stands still).
    void escape();

private:
    bool click(const std::string& name);
};
