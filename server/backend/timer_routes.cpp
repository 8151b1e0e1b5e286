// Timers: a named length of time that each player begins for himself; a
// running timer keeps its end, an ended one begins anew. A timer belongs to the
// player who set it; one named by a player's name and "timer" (the lives timer)
// belongs to that player.
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"
#include "server/backend/user_names.h"

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

class TimerRoutes final : public RouteGroup {
public:
    TimerRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kTimerSet] = [this](const CallPtr& c) { set(c); };
        table.calls[r::kTimerBegin] = [this](const CallPtr& c) { begin(c); };
        table.calls[r::kTimerQuery] = [this](const CallPtr& c) { query(c); };
    }

private:
    static json timer_json(const std::string& name, const std::string& user, std::int64_t seconds,
                           const TimerRunRow& run) {
        return {{f::kName, name}, {f::kUser, user}, {f::kSeconds, seconds}, {f::kStartTime, run.start_time},
                {f::kEndTime, run.end_time}};
    }

    static std::string claimed_owner(StoreTxn& t, const std::string& name) {
        constexpr std::string_view suffix = "timer";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            return {};
        const auto user = find_user(t, name.substr(0, name.size() - suffix.size()));
        return user ? user->name : std::string();
    }

    void set(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::int64_t seconds = int_field(call->body, f::kSeconds, 1, 10LL * 366 * 86400);
        const std::string owner = call->user();
        ctx_.write(call, [name, seconds, owner](StoreTxn& t, Outcome& o) {
            // A timer named by a player's name and "timer" is that player's alone;
            // he takes it over even from one who created it first.
            const std::string claimed = claimed_owner(t, name);
            if (!claimed.empty() && user_name_key(claimed) != user_name_key(owner))
                return refuse(o, ErrorCode::NotAuthorized, "that timer name is another player's");
            const auto existing = t.find_timer(name);
            if (existing && existing->owner != owner && claimed.empty())
                return refuse(o, ErrorCode::NotAuthorized, "the timer belongs to another player");
            t.upsert_timer(TimerRow{name, seconds, owner});
            o.body = {{f::kName, name}, {f::kSeconds, seconds}};
        });
    }

    void begin(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string user = user_field(call->body, f::kUser);
        call->require_user(user);
        ctx_.write(call, [name, user](StoreTxn& t, Outcome& o) {
            const auto timer = t.find_timer(name);
            if (!timer) return refuse(o, ErrorCode::NotFound, "no such timer");
            const auto now = now_s();
            auto run = t.find_timer_run(name, user);
            // A running timer keeps its end; one that has ended (or never ran) starts anew.
            if (!run || run->end_time <= now) {
                run = TimerRunRow{now, now + timer->seconds};
                t.upsert_timer_run(name, user, *run);
            }
            o.body = timer_json(name, user, timer->seconds, *run);
        });
    }

    void query(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string user = user_field(call->body, f::kUser);
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            const auto timer = t.find_timer(name);
            const auto run = timer ? t.find_timer_run(name, user) : std::nullopt;
            if (!run) return refuse(o, ErrorCode::NotFound, "the timer has not begun for this user");
            o.body = timer_json(name, user, timer->seconds, *run);
        });
    }

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> timer_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<TimerRoutes>(context, table);
}

}  // namespace backend
