// Password reset: a request mails a one-time link; the link leads a browser
// to a small page that sets the new password. Link secrets are kept only as
// hashes; requests are limited per name and per address, and a reset ends
// every session of the account.
#include "server/backend/mailer.h"
#include "server/backend/password_hasher.h"
#include "server/backend/request_fields.h"
#include "server/backend/reset_page.h"
#include "server/backend/service_context.h"
#include "server/backend/user_names.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

namespace backend {
namespace {

using protocol::ErrorCode;
namespace f = protocol::field;
namespace r = protocol::route;

// 32 random bytes make at most 44 characters of base64url, well below the 128 at which page turns
// a token away, and need no escaping in the link's query.
std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return protocol::base64url_encode({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

// The result must depend on the input alone: the stored row is found again by hashing the token
// the browser sends back, so adding a salt here would break every lookup.
std::string sha256_hex(const std::string& s) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

// Both handlers capture this object and are stored in the route table, so it has to outlive any
// call made through that table. The two halves meet only in the store: request inserts a token's
// hash, and page looks it up and later takes it.
class PasswordResetRoutes final : public RouteGroup {
public:
    PasswordResetRoutes(ServiceContext& context, RouteTable& table) : ctx_(context) {
        table.calls[r::kUserResetPassword] = [this](const CallPtr& c) { request(c); };
        table.pages[r::kResetPage] = [this](const CallPtr& c) { page(c); };
    }

private:
    // Throttled per name and per address before anything is looked up, for
    // known and unknown names alike. An unknown name is answered as such: the
    // game's panel tells it to the player, and whether a name exists is open
    // anyway (user fetch, which invitations need).
    void request(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string key = user_name_key(name);
        const std::string& address = call->req.remote_address;
        // One timestamp serves both the one-hour counting window and the link's expiry.
        const auto now = now_s();
        const auto& config = ctx_.config();
        // Counted in the store, for every backend process on it; StoreError: the route's caller answers InternalError.
        if (!ctx_.store().limits().count_event({{"reset-name:" + key, config.reset_requests_per_name},
                                                {"reset-address:" + address, config.reset_requests_per_address}},
                                               now, now + 3600))
            return call->fail(ErrorCode::NotAuthorized, "too many reset requests; try again later", 429);

        std::optional<UserRow> user;
        // An empty key skips the read and ends as an unknown name. A false result from read is a
        // store fault, which must not be reported as a missing user.
        if (!key.empty() && !ctx_.store().read([&](StoreTxn& t) { user = t.find_user_by_key(key); }))
            return call->fail(ErrorCode::InternalError);
        if (!user) return call->fail(ErrorCode::UserNotFound);
        // Without an address there is nowhere to send the link, and without a password hash there
        // is nothing to replace.
        if (user->email.empty() || user->password_hash.empty())
            return call->fail(ErrorCode::InvalidParameters, "this account has no password to reset");

        const std::string secret = random_token();
        const std::string link = ctx_.public_url() + std::string(protocol::route::kResetPage) + "?token=" + secret;
        const std::int64_t expires = now + ctx_.config().reset_link_seconds;
        Mail mail{user->email, "Padlark password reset",
                  "Hello " + user->name + ",\n\nsomeone asked to reset the password of your Padlark account.\n"
                  "To choose a new password, open this link within " + std::to_string(ctx_.config().reset_link_seconds / 60) +
                      " minutes:\n\n" + link + "\n\nIf it was not you, ignore this message; your password stays as it is.\n"};
        // Only the hash goes to the store. The secret itself exists just in the link, so a lost
        // mail cannot be rebuilt from the stored row.
        const std::string token_hash = sha256_hex(secret);
        const std::string user_name = user->name;
        // The mail is sent from the commit callback, so a link goes out only once its token is
        // stored. Everything the callbacks need is captured by value, since this method has
        // returned by the time they run.
        ctx_.store().write([token_hash, user_name, expires](StoreTxn& t) { t.insert_reset_token(token_hash, user_name, expires); },
                           [this, call, mail = std::move(mail)](bool committed) {
                               if (!committed) return call->fail(ErrorCode::InternalError, kNotWritten);
                               // send_mail blocks on disk or network, so it runs on the mail pool
                               // instead of holding up the store's callback. The player gets an
                               // answer only after delivery has succeeded or failed.
                               ctx_.mail_pool().submit([this, call, mail] {
                                   const std::string error = send_mail(ctx_.config().mail, mail);
                                   if (!error.empty()) {
                                       spdlog::error("backend: reset mail not sent: {}", error);
                                       return call->fail(ErrorCode::InternalError);
                                   }
                                   call->reply(json::object());
                               });
                           });
    }

    // The page a browser reaches from the mailed link.
    void page(const CallPtr& call) {
        const std::string& query = call->query;
        // Holds its own reference to the call, so copies of it can answer later from the hash pool
        // or the store's callback. Each path through page must respond once, and does so through
        // this helper.
        auto respond_page = [call](int status, std::string html) {
            HttpResponse r;
            r.status = status;
            r.content_type = "text/html; charset=utf-8";
            r.body = std::move(html);
            // The page may load nothing and run no scripts; only inline styles and a form posting
            // back to the same origin are allowed.
            r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
            r.headers.emplace_back("X-Frame-Options", "DENY");
            // The page's address contains the token, and this keeps the browser from passing it on
            // as a referrer.
            r.headers.emplace_back("Referrer-Policy", "no-referrer");
            call->respond(std::move(r));
        };
        // Opening the link only peeks at the token and shows the form. Only the POST takes it, so
        // a reload or a mail program's link preview does not use it up.
        if (call->req.method == "GET") {
            const auto params = parse_form(query);
            const auto it = params.find("token");
            const std::string token = it == params.end() ? std::string() : it->second;
            std::optional<std::string> user;
            if (!token.empty() && token.size() < 128)
                ctx_.store().read([&](StoreTxn& t) { user = t.peek_reset_token(sha256_hex(token), now_s()); });
            if (!user) return respond_page(404, reset_page_message("This link is not valid any more."));
            return respond_page(200, reset_page_form(*user, token, ""));
        }
        if (call->req.method != "POST") return respond_page(405, reset_page_message("Not allowed."));
        const auto params = parse_form(call->req.body);
        // A missing field reads as empty and so fails the same checks as one left blank.
        auto get = [&](const char* k) {
            const auto it = params.find(k);
            return it == params.end() ? std::string() : it->second;
        };
        const std::string token = get("token");
        const std::string password = get("password");
        const std::string confirm = get("confirm");
        std::optional<std::string> user;
        if (!token.empty() && token.size() < 128)
            ctx_.store().read([&](StoreTxn& t) { user = t.peek_reset_token(sha256_hex(token), now_s()); });
        // This early check spares a hash for a dead link and supplies the name for the form. It
        // does not settle the matter, because the token can expire or be used while the hash is
        // queued; the write below decides.
        if (!user) return respond_page(404, reset_page_message("This link is not valid any more."));
        if (password.empty() || password.size() > 256 || has_control_chars(password))
            return respond_page(400, reset_page_form(*user, token, "Please choose a password of 1 to 256 characters."));
        // Both input errors show the form again with the token still in it, so the player can
        // correct the entry without a new mail.
        if (password != confirm)
            return respond_page(400, reset_page_form(*user, token, "The two passwords do not match."));
        const HashCost cost = ctx_.config().hash_cost;
        // Hashing is slow by design, so it runs on the hash pool, and before the write so that the
        // transaction does not wait for it.
        const bool queued = ctx_.hash_pool().submit(HashPool::Lane::Login, [this, call, token, password, cost, respond_page] {
            const std::string hash = hash_password(password, cost);
            if (hash.empty()) return respond_page(500, reset_page_message("Something went wrong. Please try again."));
            // The write and its completion callback run after this lambda has returned, so they
            // share their results through the heap rather than through locals.
            auto changed = std::make_shared<bool>(false);
            auto user = std::make_shared<std::string>();
            auto generation = std::make_shared<std::int64_t>(0);
            ctx_.store().write(
                [token, hash, changed, user, generation](StoreTxn& t) {
                    // Taking the token and setting the password happen together, once.
                    const auto name = t.take_reset_token(sha256_hex(token), now_s());
                    // Of two submissions with the same token, the second finds no name here and
                    // leaves without changes; changed stays false and its browser sees the 404
                    // message.
                    if (!name) return;
                    t.set_password_hash(*name, hash);
                    // Every session taken before the reset ends with it.
                    *generation = t.raise_session_generation(*name);
                    *user = *name;
                    *changed = true;
                },
                [this, changed, user, generation, respond_page](bool committed) {
                    if (!committed) return respond_page(500, reset_page_message("Something went wrong. Please try again."));
                    // A commit alone does not prove a reset: the transaction also commits when the
                    // token was gone and nothing was changed.
                    if (!*changed) return respond_page(404, reset_page_message("This link is not valid any more."));
                    // The new generation is passed on only after the commit, so this process does
                    // not act on a value the store might have rolled back. It comes before the
                    // reply, so the success page is not sent ahead of it.
                    ctx_.remember_generation(*user, *generation);
                    respond_page(200, reset_page_message("Your new password is set. You can sign in with it in the game."));
                });
        });
        // A refused submission has not touched the token, so the same link still works on the next
        // try until it expires.
        if (!queued) respond_page(503, reset_page_message("The service is busy. Please try again in a minute."));
    }

    ServiceContext& ctx_;
};

}  // namespace

// The caller owns the returned group and must keep it for as long as the table's handlers can be
// called.
std::unique_ptr<RouteGroup> password_reset_routes(ServiceContext& context, RouteTable& table) {
    return std::make_unique<PasswordResetRoutes>(context, table);
}

}  // namespace backend
