#pragma once
// Turns a busy indicator: steps its picture through the spinner's frames
// ("<base>_0" .. "<base>_7") in real time, so it turns even while the game's
// time stands still.
#include <string>

#include "platform/engine/component.h"

namespace engine {
class UiImage;
}

class BusyIndicator : public engine::Component {
public:
    engine::UiImage* image = nullptr;
    std::string base = "Graphics/UI/busy_spinner";
    int frames = 8;
    double frames_per_second = 12;

    void update() override;

private:
    double clock_ = 0;
};
