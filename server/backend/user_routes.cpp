// Users: sign-up, login, the player's own name, password change, session
// renewal and the social provider's sign-in. Logins are limited per name and
// per address; every password check runs on the hash pool.
#include "server/backend/password_hasher.h"
#include "server/backend/rate_limiter.h"
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

class UserRoutes final : public RouteGroup {
public:
    UserRoutes(ServiceContext& context, RouteTable& table)
        : ctx_(context),
          name_failures_(context.config().login_failures_per_name, context.config().login_window_seconds),
          address_failures_(context.config().login_failures_per_address, context.config().login_window_seconds) {
        table.calls[r::kUserCreate] = [this](const CallPtr& c) { create(c); };
        table.calls[r::kUserAuthenticate] = [this](const CallPtr& c) { authenticate(c); };
        table.calls[r::kUserFetch] = [this](const CallPtr& c) { fetch(c); };
        table.calls[r::kUserReplacePassword] = [this](const CallPtr& c) { replace_password(c); };
        table.calls[r::kSessionRenew] = [this](const CallPtr& c) { renew(c); };
        table.calls[r::kSocialLink] = [this](const CallPtr& c) { social_link(c); };
    }

private:
    void create(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string password = text_field(call->body, f::kPassword, 256);
        const std::string email = text_field(call->body, f::kEmail, 254);
        if (!plausible_email(email)) throw Refusal{ErrorCode::InvalidParameters, "the e-mail address is not valid"};
        const HashCost cost = ctx_.config().hash_cost;
        ctx_.hash_pool().submit([this, call, name, password, email, cost] {
            const std::string hash = hash_password(password, cost);
            if (hash.empty()) return call->fail(ErrorCode::InternalError);
            ctx_.write(call, [this, name, email, hash](StoreTxn& t, Outcome& o) {
                if (t.find_user(name)) return refuse(o, ErrorCode::UserNameTaken);
                if (t.email_in_use(email)) return refuse(o, ErrorCode::EmailTaken);
                t.insert_user(UserRow{name, email, hash, "", now_s()});
                o.body[f::kName] = name;
                o.body[f::kEmail] = email;
                ctx_.issue_session(name, o.body);
            });
        });
    }

    bool login_blocked(const std::string& name, const std::string& address) {
        const auto now = now_s();
        return name_failures_.blocked(name_key(name), now) || address_failures_.blocked(address, now);
    }
    void login_failed(const std::string& name, const std::string& address) {
        const auto now = now_s();
        name_failures_.record(name_key(name), now);
        address_failures_.record(address, now);
    }

    void authenticate(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string password = text_field(call->body, f::kPassword, 256);
        const std::string address = call->req.remote_address;
        if (login_blocked(name, address))
            return call->fail(ErrorCode::NotAuthorized, "too many failed logins; try again later", 429);
        std::optional<UserRow> user;
        if (!ctx_.store().read([&](StoreTxn& t) { user = t.find_user(name); }))
            return call->fail(ErrorCode::InternalError);
        if (!user) {
            login_failed(name, address);
            return call->fail(ErrorCode::UserNotFound);
        }
        ctx_.hash_pool().submit([this, call, user = std::move(*user), password, address, name] {
            if (!verify_password(user.password_hash, password)) {
                login_failed(name, address);
                return call->fail(ErrorCode::PasswordMismatch);
            }
            name_failures_.clear(name_key(name));
            json reply = {{f::kName, user.name}};
            ctx_.issue_session(user.name, reply);
            call->reply(std::move(reply));
        });
    }

    void fetch(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        ctx_.read(call, [&](StoreTxn& t, Outcome& o) {
            const auto user = t.find_user(name);
            if (!user) return refuse(o, ErrorCode::UserNotFound);
            o.body[f::kName] = user->name;
        });
    }

    void replace_password(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string old_password = text_field(call->body, f::kOldPassword, 256);
        const std::string new_password = text_field(call->body, f::kNewPassword, 256);
        std::optional<UserRow> user;
        if (!ctx_.store().read([&](StoreTxn& t) { user = t.find_user(name); }))
            return call->fail(ErrorCode::InternalError);
        if (!user) return call->fail(ErrorCode::UserNotFound);
        call->require_user(user->name);
        const std::string address = call->req.remote_address;
        if (login_blocked(name, address)) return call->fail(ErrorCode::NotAuthorized, "too many failed attempts", 429);
        const HashCost cost = ctx_.config().hash_cost;
        ctx_.hash_pool().submit([this, call, user = std::move(*user), old_password, new_password, cost, address] {
            if (!verify_password(user.password_hash, old_password)) {
                login_failed(user.name, address);
                return call->fail(ErrorCode::OldPasswordMismatch);
            }
            const std::string hash = hash_password(new_password, cost);
            if (hash.empty()) return call->fail(ErrorCode::InternalError);
            ctx_.write(call, [user, hash](StoreTxn& t, Outcome& o) {
                t.set_password_hash(user.name, hash);
                o.body[f::kName] = user.name;
            });
        });
    }

    void renew(const CallPtr& call) {
        json reply = {{f::kName, call->user()}};
        ctx_.issue_session(call->user(), reply);
        call->reply(std::move(reply));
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
            if (const auto linked = t.find_user_by_social_id(social_id)) {
                account = linked->name;
            } else {
                // The account (and record collection) of a social player: first name + social id.
                account = first_name + social_id;
                if (t.find_user(account)) return refuse(o, ErrorCode::NotAuthorized, "that account name is taken");
                t.insert_user(UserRow{account, "", "", social_id, now_s()});
            }
            o.body = {{f::kFirstName, first_name}, {f::kId, social_id}, {f::kName, account}};
            ctx_.issue_session(account, o.body);
        });
    }

    ServiceContext& ctx_;
    FailureLimiter name_failures_;
    FailureLimiter address_failures_;
};

}  // namespace

std::unique_ptr<RouteGroup> user_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<UserRoutes>(context, table);
}

}  // namespace backend
