// Push: a player registers his device tokens (a token is his once registered);
// anyone signed in sends a short
// text to a player's devices; a device collects its texts with its token.
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

class PushRoutes final : public RouteGroup {
public:
    PushRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kPushRegister] = [this](const CallPtr& c) { register_device(c); };
        table.calls[r::kPushSend] = [this](const CallPtr& c) { send(c); };
        table.calls[r::kPushPoll] = [this](const CallPtr& c) { poll(c); };
    }

private:
    void register_device(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string token = text_field(call->body, f::kDeviceToken, 512);
        const std::string type = text_field(call->body, f::kDeviceType, 32);
        call->require_user(user);
        ctx_.write(call, [user, token, type](StoreTxn& t, Outcome& o) {
            // A token registered by one player is his: another cannot take it
            // over and turn his pushes away from him.
            if (const auto device = t.find_device(token); device && device->user != user)
                return refuse(o, ErrorCode::NotAuthorized, "the device token is registered by another player");
            t.upsert_device(DeviceRow{user, token, type});
            o.body = {{f::kUser, user}, {f::kDeviceToken, token}, {f::kDeviceType, type}};
        });
    }

    void send(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string text = text_field(call->body, f::kText, 1024);
        call->user();
        const int max_messages = ctx_.config().queue_max_messages;
        ctx_.write(call, [user, text, max_messages](StoreTxn& t, Outcome& o) {
            const auto target = find_user(t, user);
            if (!target) return refuse(o, ErrorCode::OtherUserNotFound);
            const auto devices = t.devices_of(target->name);
            const auto now = now_ms();
            for (const auto& d : devices) {
                // A device that never collects keeps only its latest messages.
                auto old = t.take_pushes(d.token, 1000);
                const std::size_t keep_from = old.size() >= static_cast<std::size_t>(max_messages)
                                                  ? old.size() - static_cast<std::size_t>(max_messages) + 1
                                                  : 0;
                for (std::size_t i = keep_from; i < old.size(); ++i) t.insert_push(d.token, old[i].payload, old[i].sent_at);
                t.insert_push(d.token, text, now);
            }
            o.body = {{f::kUser, target->name}, {f::kText, text}, {f::kDevices, devices.size()}};
        });
    }

    // The device side: the registered token is the device's credential.
    void poll(const CallPtr& call) {
        const std::string token = text_field(call->body, f::kDeviceToken, 512);
        ctx_.write(call, [token](StoreTxn& t, Outcome& o) {
            if (!t.find_device(token)) return refuse(o, ErrorCode::NotFound, "the device is not registered");
            json list = json::array();
            for (const auto& m : t.take_pushes(token, 100)) list.push_back({{f::kText, m.payload}, {f::kSentAt, m.sent_at}});
            o.body = {{f::kMessages, std::move(list)}};
        });
    }

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> push_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<PushRoutes>(context, table);
}

}  // namespace backend
