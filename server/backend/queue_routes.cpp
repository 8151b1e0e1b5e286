// Pull queues: named queues of short messages with an expiry. A receive takes
// what is there or waits for a send (bounded in time, in all and per player).
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

json message_json(const MessageRow& m) {
    return {{f::kPayload, m.payload}, {f::kSender, m.sender}, {f::kSentAt, m.sent_at}, {f::kExpiry, m.expires_at}};
}

class QueueRoutes final : public RouteGroup {
public:
    QueueRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kQueueCreate] = [this](const CallPtr& c) { create(c); };
        table.calls[r::kQueueSend] = [this](const CallPtr& c) { send(c); };
        table.calls[r::kQueueReceive] = [this](const CallPtr& c) { receive(c); };
    }

private:
    void create(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string description = text_field(call->body, f::kDescription, 512, true);
        const std::string owner = call->user();
        ctx_.write(call, [name, description, owner](StoreTxn& t, Outcome& o) {
            const auto existing = t.find_queue(name);
            if (!existing) t.insert_queue(QueueRow{name, description, owner});
            o.body = {{f::kName, name},
                      {f::kDescription, existing ? existing->description : description},
                      {f::kCreated, !existing}};
        });
    }

    void send(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string payload = text_field(call->body, f::kPayload, 4096, true);
        const std::int64_t expiry = int_field(call->body, f::kExpiry, 1, ctx_.config().queue_max_expiry_ms);
        const std::string sender = call->user();
        const int max_messages = ctx_.config().queue_max_messages;
        ctx_.write(call, [this, name, payload, expiry, sender, max_messages](StoreTxn& t, Outcome& o) {
            if (!t.find_queue(name)) return refuse(o, ErrorCode::NotFound, "no such queue");
            const auto now = now_ms();
            if (t.count_live_messages(name, now) >= max_messages) return refuse(o, ErrorCode::QueueFull);
            MessageRow m{0, sender, payload, now, now + expiry};
            m.id = t.insert_message(name, m);
            o.body = {{f::kName, name}, {f::kMessages, json::array({message_json(m)})}};
            o.after = [this, name] { ctx_.waiters().notify(name); };
        });
    }

    void receive(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::int64_t timeout = int_field(call->body, f::kTimeout, 0, 1LL << 40);
        call->user();
        bool exists = false;
        if (!ctx_.store().read([&](StoreTxn& t) { exists = t.find_queue(name).has_value(); }))
            return call->fail(ErrorCode::InternalError);
        if (!exists) return call->fail(ErrorCode::NotFound, "no such queue");
        const auto wait = std::chrono::milliseconds(std::min(timeout, ctx_.config().queue_max_wait_ms));
        try_receive(call, name, QueueWaiters::Clock::now() + wait);
    }

    // Takes messages; when there are none, waits for a send or the deadline.
    void try_receive(const CallPtr& call, const std::string& name, QueueWaiters::Clock::time_point deadline) {
        const std::uint64_t seen = ctx_.waiters().version(name);
        auto taken = std::make_shared<std::vector<MessageRow>>();
        ctx_.store().write([name, taken](StoreTxn& t) { *taken = t.take_messages(name, now_ms(), 100); },
                     [this, call, name, deadline, taken, seen](bool committed) {
                         if (!committed) return call->fail(ErrorCode::InternalError);
                         if (!taken->empty()) {
                             json list = json::array();
                             for (const auto& m : *taken) list.push_back(message_json(m));
                             return call->reply({{f::kName, name}, {f::kMessages, std::move(list)}});
                         }
                         if (QueueWaiters::Clock::now() >= deadline) return call->fail(ErrorCode::QueueEmpty);
                         const bool waiting = ctx_.waiters().wait(name, call->session->user, seen, deadline,
                                                           [this, call, name, deadline] { try_receive(call, name, deadline); });
                         if (!waiting) call->fail(ErrorCode::TooManyWaits);
                     });
    }

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> queue_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<QueueRoutes>(context, table);
}

}  // namespace backend
