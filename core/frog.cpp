/*
 * Stores local x and y on each enabling and drops z.
 */
#include "core/frog.h"

#include "platform/engine/game_object.h"

void Frog::on_enable() {
    const engine::Vec3 p = game_object().local_position();
    InitialPosition = {p.x, p.y};
}
