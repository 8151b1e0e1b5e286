/*
 * Divides width by height and matches the quotient against two tablet bands.
 */
#include "menu/screen_family.h"

#include <cmath>

namespace menu {

ScreenFamily screen_family(engine::Vec2 s) {
    if (s.x <= 0 || s.y <= 0 || s.x < s.y) return ScreenFamily::base;
    const float aspect = s.x / s.y;
    // 2560x1800 (1.42) counts as 4:3 with 2048x1536 (1.33); 1.6 is 16:10.
    if (aspect < 1.45f) return ScreenFamily::tablet_4_3;
    // 1920x1080 gives 1.78, which is 0.18 off, so it stays base.
    if (std::fabs(aspect - 1.6f) < 0.05f) return ScreenFamily::tablet_16_10;
    return ScreenFamily::base;
}

}  // namespace menu
