// Pull queues: named queues of short messages with an expiry. A receive takes
// what is there or waits for a send (bounded in time, in all, per player and
// per address). Queues are owned: see protocol::kRematchQueuePrefix for the
// rules of invitation and rematch queues.
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"
#include "server/backend/user_names.h"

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
    // The player a queue name belongs to by its rules: a rematch queue's owner,
    // or the user the name is; "" for a free name (its first creator owns it).
    static std::string claimed_owner(StoreTxn& t, const std::string& name, bool& rematch) {
        const auto prefix = protocol::kRematchQueuePrefix;
        rematch = name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
        if (rematch) return name.substr(prefix.size());
        const auto user = find_user(t, name);
        return user ? user->name : std::string();
    }
    static bool same_user(const std::string& a, const std::string& b) {
        return !a.empty() && user_name_key(a) == user_name_key(b);
    }

    void create(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string description = text_field(call->body, f::kDescription, 512, true);
        const bool names_reader = call->body.contains(f::kReader);
        const std::string reader = names_reader ? text_field(call->body, f::kReader, 4 * kMaxUserNameBytes, true) : "";
        const std::string owner = call->user();
        ctx_.write(call, [name, description, names_reader, reader, owner](StoreTxn& t, Outcome& o) {
            bool rematch = false;
            const std::string claimed = claimed_owner(t, name, rematch);
            const auto existing = t.find_queue(name);
            // Another player's queue: creating it again changes nothing; taking its name first is refused.
            if (!claimed.empty() && !same_user(claimed, owner)) {
                if (!existing) return refuse(o, ErrorCode::NotAuthorized, "that queue name is another player's");
            } else if (!existing) {
                t.insert_queue(QueueRow{name, description, owner, reader});
            } else if (existing->owner == owner || !claimed.empty()) {
                // The owner names a new reader; the player a name belongs to takes his queue over.
                t.update_queue(name, owner, names_reader ? reader : existing->owner == owner ? existing->reader : "");
            }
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
        const int max_per_sender = ctx_.config().queue_max_per_sender;
        ctx_.write(call, [this, name, payload, expiry, sender, max_messages, max_per_sender](StoreTxn& t, Outcome& o) {
            // The name's owner first, then the queue, in the order a create locks
            // them: the other order let a send and a create of one queue deadlock.
            bool rematch = false;
            claimed_owner(t, name, rematch);
            const auto queue = t.find_queue(name);
            if (!queue) return refuse(o, ErrorCode::NotFound, "no such queue");
            const bool own = queue->owner == sender;
            if (rematch && !own) return refuse(o, ErrorCode::NotAuthorized, "only its owner sends into a rematch queue");
            const auto now = now_ms();
            if (t.count_live_messages(name, now) >= max_messages) return refuse(o, ErrorCode::QueueFull);
            if (!own && t.count_live_messages_from(name, sender, now) >= max_per_sender)
                return refuse(o, ErrorCode::QueueFull, "you have enough messages waiting in this queue");
            MessageRow m{0, sender, payload, now, now + expiry};
            m.id = t.insert_message(name, m);
            o.body = {{f::kName, name}, {f::kMessages, json::array({message_json(m)})}};
            o.after = [this, name] { ctx_.waiters().notify(name); };
        });
    }

    // Receiving takes the messages, so only the queue's reader may: its owner,
    // or for a rematch queue the opponent its owner named.
    void receive(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::int64_t timeout = int_field(call->body, f::kTimeout, 0, 1LL << 40);
        const std::string user = call->user();
        std::optional<QueueRow> queue;
        bool rematch = false;
        if (!ctx_.store().read([&](StoreTxn& t) {
                queue = t.find_queue(name);
                if (queue) claimed_owner(t, name, rematch);
            }))
            return call->fail(ErrorCode::InternalError);
        if (!queue) return call->fail(ErrorCode::NotFound, "no such queue");
        const bool allowed = rematch ? same_user(queue->reader, user) : queue->owner == user;
        if (!allowed) return call->fail(ErrorCode::NotAuthorized, "this queue is read by another player");
        const auto wait = std::chrono::milliseconds(std::min(timeout, ctx_.config().queue_max_wait_ms));
        try_receive(call, name, QueueWaiters::Clock::now() + wait);
    }

    // Takes messages; when there are none, waits for a send or the deadline.
    void try_receive(const CallPtr& call, const std::string& name, QueueWaiters::Clock::time_point deadline) {
        const std::uint64_t seen = ctx_.waiters().version(name);
        auto taken = std::make_shared<std::vector<MessageRow>>();
        ctx_.store().write([name, taken](StoreTxn& t) { *taken = t.take_messages(name, now_ms(), 100); },
                     [this, call, name, deadline, taken, seen](bool committed) {
                         if (!committed) return call->fail(ErrorCode::InternalError, kNotWritten);
                         if (!taken->empty()) {
                             json list = json::array();
                             for (const auto& m : *taken) list.push_back(message_json(m));
                             return call->reply({{f::kName, name}, {f::kMessages, std::move(list)}});
                         }
                         if (QueueWaiters::Clock::now() >= deadline) return call->fail(ErrorCode::QueueEmpty);
                         const bool waiting = ctx_.waiters().wait(name, call->session->user, call->req.remote_address, seen, deadline,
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
