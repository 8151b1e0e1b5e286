// Users: sign-up, login, the player's own name, password change, session
// renewal, signing out everywhere and the social provider's sign-in.
//
// Every password check runs on the hash pool. An attempt is counted before its
// hash runs: the pair of name and address is refused past its allowance, while
// an address (or a name) with many failures over all names (or addresses) is
// only slowed down, so one guesser cannot lock out the other players behind a
// shared address or the owner of the name he guesses at. Sign-ups are limited
// per address and queue behind logins. Attempts are counted in the store
// (limits_store.h), so every backend process on it counts them together.
#include "server/backend/password_hasher.h"
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"
#include "server/backend/user_names.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

// A user name field in its kept form, refused when it cannot be a name.
std::string normalized_name_field(const json& body, const char* name) {
    const std::string raw = text_field(body, name, 4 * kMaxUserNameBytes);
    auto normal = normalize_user_name(raw);
    if (!normal)
        throw Refusal{ErrorCode::InvalidParameters,
                      std::string(name) + " must be 1 to 64 bytes of letters, digits, marks, symbols and spaces"};
    return *normal;
}

class UserRoutes final : public RouteGroup {
public:
    UserRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kUserCreate] = [this](const CallPtr& c) { create(c); };
        table.calls[r::kUserAuthenticate] = [this](const CallPtr& c) { authenticate(c); };
        table.calls[r::kUserFetch] = [this](const CallPtr& c) { fetch(c); };
        table.calls[r::kUserReplacePassword] = [this](const CallPtr& c) { replace_password(c); };
        table.calls[r::kSessionRenew] = [this](const CallPtr& c) { renew(c); };
        table.calls[r::kSessionEndAll] = [this](const CallPtr& c) { end_all_sessions(c); };
        table.calls[r::kSocialLink] = [this](const CallPtr& c) { social_link(c); };
    }

private:
    static void busy(const CallPtr& call) {
        call->fail(ErrorCode::ServiceBusy, "too many sign-ins are waiting; try again shortly");
    }

    void create(const CallPtr& call) {
        const std::string name = normalized_name_field(call->body, f::kName);
        const std::string password = text_field(call->body, f::kPassword, 256);
        const std::string email = text_field(call->body, f::kEmail, 254);
        if (!plausible_email(email)) throw Refusal{ErrorCode::InvalidParameters, "the e-mail address is not valid"};
        const std::string& address = call->req.remote_address;
        const auto now = now_s();
        // StoreError: the route's caller answers InternalError.
        if (!ctx_.store().limits().count_event({{"sign-up:" + address, ctx_.config().sign_ups_per_address}}, now,
                                               now + 3600))
            return call->fail(ErrorCode::NotAuthorized, "too many sign-ups from this address; try again later", 429);
        const HashCost cost = ctx_.config().hash_cost;
        const bool queued = ctx_.hash_pool().submit(HashPool::Lane::SignUp, [this, call, name, password, email, cost] {
            const std::string hash = hash_password(password, cost);
            if (hash.empty()) return call->fail(ErrorCode::InternalError);
            ctx_.write(call, [this, name, email, hash](StoreTxn& t, Outcome& o) {
                const std::string key = user_name_key(name);
                if (t.find_user_by_key(key)) return refuse(o, ErrorCode::UserNameTaken);
                if (t.email_in_use(email)) return refuse(o, ErrorCode::EmailTaken);
                t.insert_user(UserRow{name, email, hash, "", now_s(), key, 0});
                o.body[f::kName] = name;
                o.body[f::kEmail] = email;
                ctx_.issue_session(name, 0, o.body);
            });
        });
        if (!queued) busy(call);
    }

    // Attempts of a password check, counted in the store under three keys:
    // the pair of name and address, the address, the name.
    struct Attempt {
        std::string pair;
        std::vector<std::int64_t> ids;
    };

    // Admits a password check for `key` from `address`, counting it as running;
    // `go` runs it at once or after the delay the limits ask for. False (and
    // nothing counted) when the pair has used up its allowance.
    bool admit(const std::string& key, const std::string& address, std::function<void(std::shared_ptr<Attempt>)> go) {
        const auto& config = ctx_.config();
        const auto now = now_s();
        auto attempt = std::make_shared<Attempt>();
        attempt->pair = "login-pair:" + key + '\n' + address;
        const Admission a = ctx_.store().limits().begin_attempts(
            {{attempt->pair, config.login_failures_per_name}, {"login-address:" + address, 0}, {"login-name:" + key, 0}},
            now, now + kRunningSeconds);
        if (!a.admitted) return false;
        attempt->ids = a.ids;
        // Many honest players sign in at once behind one address (or after a
        // restart): attempts running count against the wider ceilings only past
        // kConcurrentAllowance; failures always count.
        auto over = [](const AttemptCounts& c, int ceiling) {
            return c.failures + std::max(0, c.running - kConcurrentAllowance) - ceiling;
        };
        const int over_address = over(a.counts[1], config.login_failures_per_address);
        const int over_name = over(a.counts[2], config.login_failures_per_name_all_addresses);
        const int excess = std::max(over_address, over_name);
        if (excess < 0) {
            go(std::move(attempt));
        } else {
            const int seconds = std::min(config.login_max_delay_seconds, excess + 1);
            ctx_.delays().after(std::chrono::seconds(seconds), [go = std::move(go), attempt] { go(attempt); });
        }
        return true;
    }
    // A failure stays counted for the window; a success forgets the pair's
    // failures. An attempt that was never checked (the service was busy) ends
    // as neither.
    void finish(const Attempt& attempt, bool failed, bool checked) {
        const auto now = now_s();
        try {
            std::vector<std::string> cleared;
            if (checked && !failed) cleared.push_back(attempt.pair);
            ctx_.store().limits().end_attempts(attempt.ids, failed, now, now + ctx_.config().login_window_seconds,
                                               cleared);
        } catch (const StoreError& e) {
            // Its running count lapses by itself (kRunningSeconds).
            spdlog::error("backend: a sign-in attempt's end was not counted: {}", e.what());
        }
    }

    // Runs `check` (true: the password matched) on the login lane once admitted.
    // Unknown names are counted like wrong passwords.
    void checked_login(const CallPtr& call, const std::string& key, std::function<bool()> check,
                       std::function<void()> on_match, std::function<void()> on_mismatch, const char* limited) {
        const std::string address = call->req.remote_address;
        bool admitted = false;
        try {
            admitted = admit(key, address, [this, call, check, on_match, on_mismatch](std::shared_ptr<Attempt> attempt) {
                const bool queued = ctx_.hash_pool().submit(HashPool::Lane::Login, [this, attempt, check, on_match, on_mismatch] {
                    const bool matched = check();
                    finish(*attempt, !matched, true);
                    matched ? on_match() : on_mismatch();
                });
                if (!queued) {
                    finish(*attempt, false, false);
                    busy(call);
                }
            });
        } catch (const StoreError& e) {
            spdlog::error("backend: sign-in attempts cannot be counted: {}", e.what());
            return call->fail(ErrorCode::ServiceBusy, "sign-in attempts cannot be counted now; try again shortly");
        }
        if (!admitted) call->fail(ErrorCode::NotAuthorized, limited, 429);
    }

    void authenticate(const CallPtr& call) {
        const std::string name = normalized_name_field(call->body, f::kName);
        const std::string password = text_field(call->body, f::kPassword, 256);
        const std::string key = user_name_key(name);
        std::optional<UserRow> user;
        if (!ctx_.store().read([&](StoreTxn& t) { user = t.find_user_by_key(key); }))
            return call->fail(ErrorCode::InternalError);
        auto found = std::make_shared<std::optional<UserRow>>(std::move(user));
        checked_login(
            call, key,
            [found, password] { return *found && !(*found)->password_hash.empty() && verify_password((*found)->password_hash, password); },
            [this, call, found] {
                const UserRow& u = **found;
                json reply = {{f::kName, u.name}};
                ctx_.issue_session(u.name, u.session_generation, reply);
                call->reply(std::move(reply));
            },
            [call, found] { call->fail(*found ? ErrorCode::PasswordMismatch : ErrorCode::UserNotFound); },
            "too many failed logins; try again later");
    }

    void fetch(const CallPtr& call) {
        const std::string key = user_name_key(user_field(call->body, f::kName));
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            const auto user = key.empty() ? std::nullopt : t.find_user_by_key(key);
            if (!user) return refuse(o, ErrorCode::UserNotFound);
            o.body[f::kName] = user->name;
        });
    }

    // A new password ends every other session of the player; the device that
    // changed it gets a new session with the reply.
    void replace_password(const CallPtr& call) {
        const std::string name = normalized_name_field(call->body, f::kName);
        const std::string old_password = text_field(call->body, f::kOldPassword, 256);
        const std::string new_password = text_field(call->body, f::kNewPassword, 256);
        const std::string key = user_name_key(name);
        std::optional<UserRow> user;
        if (!ctx_.store().read([&](StoreTxn& t) { user = t.find_user_by_key(key); }))
            return call->fail(ErrorCode::InternalError);
        if (!user) return call->fail(ErrorCode::UserNotFound);
        call->require_user(user->name);
        const HashCost cost = ctx_.config().hash_cost;
        auto row = std::make_shared<UserRow>(std::move(*user));
        checked_login(
            call, key, [row, old_password] { return verify_password(row->password_hash, old_password); },
            [this, call, row, new_password, cost] {
                const std::string hash = hash_password(new_password, cost);
                if (hash.empty()) return call->fail(ErrorCode::InternalError);
                ctx_.write(call, [this, row, hash](StoreTxn& t, Outcome& o) {
                    t.set_password_hash(row->name, hash);
                    const auto generation = t.raise_session_generation(row->name);
                    o.body[f::kName] = row->name;
                    ctx_.issue_session(row->name, generation, o.body);
                });
            },
            [call] { call->fail(ErrorCode::OldPasswordMismatch); }, "too many failed attempts");
    }

    void renew(const CallPtr& call) {
        json reply = {{f::kName, call->user()}};
        ctx_.issue_session(call->user(), call->session->generation, reply);
        call->reply(std::move(reply));
    }

    void end_all_sessions(const CallPtr& call) {
        const std::string user = call->user();
        ctx_.write(call, [this, user](StoreTxn& t, Outcome& o) {
            const auto generation = t.raise_session_generation(user);
            o.after = [this, user, generation] { ctx_.remember_generation(user, generation); };
            o.body[f::kName] = user;
        });
    }

    void social_link(const CallPtr& call) {
        const std::string social_id = text_field(call->body, f::kSocialId, 64);
        const std::string access_token = text_field(call->body, f::kAccessToken, 2048);
        const auto claims =
            protocol::verify_social_access_token(access_token, ctx_.config().social_provider_key, now_s());
        if (!claims || claims->user_id != social_id || claims->first_name.empty() || claims->first_name.size() > 48 ||
            has_control_chars(claims->first_name) || claims->first_name.find(':') != std::string::npos ||
            social_id.find(':') != std::string::npos)
            return call->fail(ErrorCode::NotAuthorized, "the social access token was not accepted");
        const std::string first_name = claims->first_name;
        ctx_.write(call, [this, social_id, first_name](StoreTxn& t, Outcome& o) {
            std::string account;
            std::int64_t generation = 0;
            if (const auto linked = t.find_user_by_social_id(social_id)) {
                account = linked->name;
                generation = linked->session_generation;
            } else {
                // The account (and record collection) of a social player: first name + social id.
                account = first_name + social_id;
                const std::string key = user_name_key(account);
                if (key.empty()) return refuse(o, ErrorCode::NotAuthorized, "the social profile's name is not usable");
                if (t.find_user_by_key(key)) return refuse(o, ErrorCode::NotAuthorized, "that account name is taken");
                t.insert_user(UserRow{account, "", "", social_id, now_s(), key, 0});
            }
            o.body = {{f::kFirstName, first_name}, {f::kId, social_id}, {f::kName, account}};
            ctx_.issue_session(account, generation, o.body);
        });
    }

    static constexpr int kConcurrentAllowance = 64;
    // An attempt whose end was never counted (its process died) stops counting as running after this.
    static constexpr std::int64_t kRunningSeconds = 120;

    ServiceContext& ctx_;
};

}  // namespace

std::unique_ptr<RouteGroup> user_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<UserRoutes>(context, table);
}

}  // namespace backend
