/*
 * Puts invitation sending and polling behind a replaceable service with a do-nothing stand-by, so
 * callers use current() without asking whether an implementation has been installed.
 */
#include "online/invitation_routes.h"

namespace online {
namespace {

class NoInvitations : public InvitationRoutes {
public:
    void SendInvitation(const std::string&) override {}
    void ReceivingMeassage(std::int64_t) override {}
};

using Installed = engine::InstalledService<InvitationRoutes, NoInvitations>;

}  // namespace

InvitationRoutes& InvitationRoutes::current() { return Installed::current(); }

void InvitationRoutes::install(engine::GameContext& context, std::shared_ptr<InvitationRoutes> routes) {
    Installed::install(context, std::move(routes));
}

}  // namespace online
