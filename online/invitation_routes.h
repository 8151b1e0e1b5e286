#pragma once
// Where room management hands the invitation routes to the invitation queues:
// sending an invitation once its private room exists, and polling the local
// player's queue for a friend's decline while the waiting panel shows. The
// invitation subsystem installs its implementation; until then an invitation
// is never sent and no decline ever arrives (the wait then times out).
#include <cstdint>
#include <memory>
#include <string>

#include "platform/engine/game_context.h"

namespace online {

class InvitationRoutes {
public:
    virtual ~InvitationRoutes() = default;
    // The "invite" route made room `room_id` for the friend named by the
    // preference "usernameforinvite": send the invitation.
    virtual void SendInvitation(const std::string& room_id) = 0;
    // One poll of the local player's queue, waiting at most `expiry_ms`; a
    // decline sets the preference "userdeclineinvite".
    virtual void ReceivingMeassage(std::int64_t expiry_ms) = 0;

    static InvitationRoutes& current();
    static void install(engine::GameContext& context, std::shared_ptr<InvitationRoutes> routes);
};

}  // namespace online
