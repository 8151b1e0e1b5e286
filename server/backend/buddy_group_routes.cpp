// Buddies and groups: a player asks another to be his buddy and accepts the
// requests made to him; he creates groups of his own and adds players to them.
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"
#include "server/backend/user_names.h"

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

// Registers its handlers in the route table on construction. They capture this, so the object must
// live as long as the table can call them. The writing calls share one pattern: fields and session
// are checked first and a problem is thrown as a Refusal, then the work runs in a store
// transaction, where a problem is reported through refuse(). Their callbacks capture copies of the
// fields, so they do not depend on the handler's local variables.
class BuddyGroupRoutes final : public RouteGroup {
public:
    BuddyGroupRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kBuddyRequest] = [this](const CallPtr& c) { buddy_request(c); };
        table.calls[r::kBuddyAccept] = [this](const CallPtr& c) { buddy_accept(c); };
        table.calls[r::kGroupCreate] = [this](const CallPtr& c) { group_create(c); };
        table.calls[r::kGroupAdd] = [this](const CallPtr& c) { group_add(c); };
        table.calls[r::kGroupList] = [this](const CallPtr& c) { group_list(c); };
    }

private:
    void buddy_request(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string buddy = user_field(call->body, f::kBuddy);
        const std::string message = text_field(call->body, f::kMessage, 512, true);
        call->require_user(user);
        // The keys are compared, not the spellings, so two ways of writing one name count as the
        // same player.
        if (user_name_key(user) == user_name_key(buddy)) throw Refusal{ErrorCode::InvalidParameters, "one cannot befriend oneself"};
        ctx_.write(call, [user, buddy, message](StoreTxn& t, Outcome& o) {
            const auto other = find_user(t, buddy);
            if (!other) return refuse(o, ErrorCode::OtherUserNotFound);
            // The name found in the store is used from here on, not the one the client typed, so
            // that the later lookup by name matches.
            t.upsert_buddy_request(user, other->name, message, now_s());
            o.body = {{f::kUser, user}, {f::kBuddy, other->name}, {f::kMessage, message}};
        });
    }

    // Turns a request into a friendship. The names swap places against buddy_request: if Ann asked
    // Ben, the request is stored from Ann to Ben, and Ben's accept arrives with Ben as user and
    // Ann as buddy, so it is looked up from buddy to user.
    void buddy_accept(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string buddy = user_field(call->body, f::kBuddy);
        call->require_user(user);
        ctx_.write(call, [user, buddy](StoreTxn& t, Outcome& o) {
            const auto other = find_user(t, buddy);
            if (!other) return refuse(o, ErrorCode::OtherUserNotFound);
            const bool requested = t.take_buddy_request(other->name, user);
            // Without a request the call still succeeds for players who are already buddies, so a
            // client may repeat an accept whose answer it lost.
            if (!requested && !t.are_buddies(user, other->name))
                return refuse(o, ErrorCode::NotFound, "no buddy request from " + other->name);
            t.insert_buddies(user, other->name);
            o.body = {{f::kUser, user}, {f::kBuddy, other->name}};
        });
    }

    void group_create(const CallPtr& call) {
        const std::string owner = user_field(call->body, f::kOwner);
        const std::string group = name_field(call->body, f::kGroup);
        call->require_user(owner);
        ctx_.write(call, [owner, group](StoreTxn& t, Outcome& o) {
            // Creating a group that exists is no error: nothing is inserted, and the created flag
            // in the answer is false. Groups are looked up by owner and name together, so two
            // owners may use the same group name.
            const bool exists = t.group_exists(owner, group);
            if (!exists) t.insert_group(owner, group);
            o.body = {{f::kOwner, owner}, {f::kGroup, group}, {f::kCreated, !exists}};
        });
    }

    void group_add(const CallPtr& call) {
        const std::string owner = user_field(call->body, f::kOwner);
        const std::string group = name_field(call->body, f::kGroup);
        call->require_user(owner);
        const json& names = member(call->body, f::kNames);
        // An empty list is refused as well as one above 100 names, which bounds the number of user
        // lookups in one transaction.
        if (!names.is_array() || names.empty() || names.size() > 100)
            throw Refusal{ErrorCode::InvalidParameters, "names must be a list of 1 to 100 user names"};
        std::vector<std::string> members;
        for (const auto& n : names) {
            // The type is tested first, because get<std::string>() throws on a value that is not a
            // string.
            if (!n.is_string() || n.get<std::string>().empty() || n.get<std::string>().size() > 64)
                throw Refusal{ErrorCode::InvalidParameters, "names must be user names"};
            members.push_back(n.get<std::string>());
        }
        ctx_.write(call, [owner, group, members](StoreTxn& t, Outcome& o) {
            if (!t.group_exists(owner, group)) return refuse(o, ErrorCode::NotFound, "no such group");
            // All names are looked up before the first member is added, so one unknown name
            // refuses the call with the group unchanged.
            std::vector<std::string> canonical;
            for (const auto& m : members) {
                const auto u = find_user(t, m);
                if (!u) return refuse(o, ErrorCode::OtherUserNotFound, "user not found: " + m);
                canonical.push_back(u->name);
            }
            // The owner is skipped if he names himself. The answer then lists the whole group as
            // stored, not just the names sent with this call.
            for (const auto& m : canonical)
                if (m != owner) t.add_group_member(owner, group, m);
            o.body = {{f::kOwner, owner}, {f::kGroup, group}, {f::kNames, t.group_members(owner, group)}};
        });
    }

    void group_list(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        // This callback borrows the local user by reference, unlike those of the writing calls, so
        // it has to run before the method returns.
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            json list = json::array();
            for (const auto& g : t.groups_of(user))
                list.push_back({{f::kUser, g.user}, {f::kGroup, g.name}, {f::kOwner, g.owner}});
            // The list is set even when it is empty, so a player without groups gets an empty
            // array.
            o.body[f::kGroups] = std::move(list);
        });
    }

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> buddy_group_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<BuddyGroupRoutes>(context, table);
}

}  // namespace backend
