/*
 * Wraps accumulated unscaled time into a frame number: 1 s at 12 a second is 12, modulo 8, "_4".
 */
#include "menu/busy_indicator.h"

#include <cmath>

#include "platform/engine/engine.h"
#include "platform/engine/ui_widgets.h"

void BusyIndicator::update() {
    if (!image || frames <= 0) return;
    clock_ += engine().time().unscaled_delta_time();
    const int frame = static_cast<int>(std::fmod(clock_ * frames_per_second, frames));
    image->sprite = base + "_" + std::to_string(frame);
}
