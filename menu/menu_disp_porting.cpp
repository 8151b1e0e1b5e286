/*
 * Sets the canvas match to 0, width alone, for screens outside the base family.
 */
#include "menu/menu_disp_porting.h"

#include "menu/screen_family.h"
#include "platform/engine/engine.h"
#include "platform/engine/ui_widgets.h"

void MenuDispPorting::start() {
    if (!canvas) return;
    if (menu::screen_family(engine().screen_size()) != menu::ScreenFamily::base) canvas->match = 0;
}
