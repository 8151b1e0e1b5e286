// Scoreboards: a player saves his own scores; anyone reads the last score of a
// player, the best of each player within dates, and the best of a group.
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

// The id goes out as text, so a client that holds JSON numbers as doubles cannot round it. Stored
// milliseconds become whole seconds: 1700000000999 gives 1700000000.
json score_json(const ScoreRow& s) {
    return {{f::kId, std::to_string(s.id)}, {f::kUser, s.user}, {f::kValue, s.value}, {f::kTime, s.time / 1000}};
}

// The handlers in the table capture this object, so it must stay alive while the table can still
// be called; BackendService::Impl keeps it in groups. Each handler checks its fields first, then
// hands a function to the context, which sends the reply from the Outcome that function fills.
class ScoreboardRoutes final : public RouteGroup {
public:
    ScoreboardRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kScoreSave] = [this](const CallPtr& c) { save(c); };
        table.calls[r::kScoreLast] = [this](const CallPtr& c) { last(c); };
        table.calls[r::kScoreTopByDate] = [this](const CallPtr& c) { top(c); };
        table.calls[r::kScoreTopInGroup] = [this](const CallPtr& c) { top_in_group(c); };
    }

private:
    void save(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        const std::string user = user_field(call->body, f::kUser);
        const double value = number_field(call->body, f::kValue);
        call->require_user(user);
        // Captured by value, as the write may run after this method has returned. One time goes to
        // both the row and the reply, so the two agree.
        ctx_.write(call, [game, user, value](StoreTxn& t, Outcome& o) {
            const auto time = now_ms();
            const auto id = t.insert_score(game, user, value, time);
            o.body[f::kGame] = game;
            o.body[f::kScores] = json::array({score_json({id, user, value, time})});
        });
    }

    void last(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        const std::string user = user_field(call->body, f::kUser);
        // Capturing by reference is enough here: ServiceContext::read needs the work done before
        // it returns.
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            const auto s = t.last_score(game, user);
            if (!s) return refuse(o, ErrorCode::NotFound, "no score for this user");
            o.body[f::kGame] = game;
            o.body[f::kScores] = json::array({score_json(*s)});
        });
    }

    void top(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        // The upper limit is 1099511627776 seconds, so the conversion to milliseconds below stays
        // far within 64 bits.
        const std::int64_t start = int_field(call->body, f::kStart, 0, 1LL << 40);
        const std::int64_t end = int_field(call->body, f::kEnd, 0, 1LL << 40);
        const int max = static_cast<int>(int_field(call->body, f::kMax, 1, 100));
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            json list = json::array();
            // Both dates are whole seconds. Adding 999 reaches the last millisecond of the end
            // second: an end of 10 becomes 10999.
            for (const auto& s : t.top_by_date(game, start * 1000, end * 1000 + 999, max)) list.push_back(score_json(s));
            o.body[f::kGame] = game;
            o.body[f::kScores] = std::move(list);
        });
    }

    void top_in_group(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        user_field(call->body, f::kUser);  // the viewer: checked, the ranking is the owner's group
        const std::string owner = user_field(call->body, f::kOwner);
        const std::string group = name_field(call->body, f::kGroup);
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            if (!t.group_exists(owner, group)) return refuse(o, ErrorCode::NotFound, "no such group");
            auto users = t.group_members(owner, group);
            // The owner is added to the list of members, so that the ranking covers his scores
            // too.
            users.push_back(owner);
            json list = json::array();
            for (const auto& s : t.best_of_users(game, users)) list.push_back(score_json(s));
            o.body[f::kGame] = game;
            o.body[f::kScores] = std::move(list);
        });
    }

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> scoreboard_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<ScoreboardRoutes>(context, table);
}

}  // namespace backend
