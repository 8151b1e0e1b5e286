/*
 * Looks the room service up in a game context, so each game's components share the one installed
 * there.
 */
#include "online/room_service.h"

#include "platform/engine/game_context.h"

namespace online {

RoomService& room_service() { return engine::active_context().get<RoomService>(); }

void install_room_service(engine::GameContext& context, RoomService service) {
    context.get<RoomService>() = std::move(service);
}

}  // namespace online
