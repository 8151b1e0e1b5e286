#pragma once
// Which layout a screen gets: the tablet families are told by their aspect
// ratio, so every 4:3 and every 16:10 window gets its family's layout; phone
// shapes (16:9 and longer) and portrait screens keep the base layout.
#include "platform/engine/math.h"

namespace menu {

enum class ScreenFamily { base, tablet_4_3, tablet_16_10 };

ScreenFamily screen_family(engine::Vec2 screen_pixels);

}  // namespace menu
