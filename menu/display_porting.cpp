/*
 * Derives the layout from the screen size and the camera. The camera's height is settled first,
 * because the corners, the pixels per world unit and the margin all follow from it. Without a
 * camera nothing changes, and without a canvas the work ends after the corners.
 */
#include "menu/display_porting.h"

#include <algorithm>

#include "menu/screen_family.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/ui_widgets.h"

void DisplayPorting::start() {
    const engine::Vec2 screen = engine().screen_size();
    const menu::ScreenFamily family = menu::screen_family(screen);
    if (family == menu::ScreenFamily::base || !camera) return;
    if (family == menu::ScreenFamily::tablet_4_3) camera->ortho_size = tablet_4_3_camera_size;

    // The pond's grassy corners sit in the corners of what the camera shows.
    const float half_h = camera->ortho_size, half_w = half_h * screen.x / screen.y;
    const engine::Vec3 centre = camera->game_object().position();
    const float sx[] = {-1, 1, -1, 1}, sy[] = {1, 1, -1, -1};
    for (std::size_t i = 0; i < grassCorners.size() && i < 4; ++i)
        if (grassCorners[i]) {
            const engine::Vec3 p = grassCorners[i]->position();
            // On 1024x768 the half-height 4.2 gives a half-width of 5.6, so the corners sit 4.4
            // across and 3.0 up or down from the centre.
            grassCorners[i]->set_position({centre.x + sx[i] * (half_w - 1.2f), centre.y + sy[i] * (half_h - 1.2f), p.z});
        }

    if (!canvas) return;
    // The margin beside the board, in screen pixels, and what a column may take of it.
    const float pixels_per_unit = screen.y / (2 * half_h);
    // On 1024x768 a unit is about 91.4 pixels and the board 731, leaving 146 on each side; a board
    // wider than the screen gives 0.
    const float margin = std::max(0.0f, (screen.x - 2 * board_half_width * pixels_per_unit) / 2);
    const float s = canvas->scale_on(screen);
    // The smallest limit wins, and 1 forbids enlarging. With that margin and s = 1, the width
    // allows 0.45 and the height 1.05, so k is 0.45.
    const float k = std::min({1.0f, 0.92f * margin / (column_size.x * s), 0.98f * screen.y / (column_size.y * s)});
    const float from_edge = margin / 2 / s;  // reference pixels from the screen's edge to the column's centre
    for (auto* column : {player1Column, player2Column}) {
        if (!column) continue;
        const bool right = column == player2Column;
        if (auto* rect = column->get_component<engine::RectTransform>())
            rect->place({right ? 1.0f : 0.0f, 0.5f}, {right ? -from_edge : from_edge, 0}, column_size);
        column->set_local_scale({k, k, 1});
    }
    if (instructionButton)
        if (auto* rect = instructionButton->get_component<engine::RectTransform>()) {
            const engine::Vec2 size = rect->offset_max - rect->offset_min;
            rect->place({0, 1}, {from_edge, -size.y}, size);
        }
}
