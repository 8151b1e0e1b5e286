#include "server/backend/service.h"

#include "platform/settings/settings.h"
#include "protocol/backend_protocol.h"
#include "protocol/session_token.h"
#include "server/backend/queue_waiters.h"
#include "server/backend/rate_limiter.h"
#include "server/backend/reset_page.h"
#include "server/backend/worker_pool.h"

#include <nlohmann/json.hpp>
#include <sodium.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <unordered_map>

namespace backend {

using nlohmann::json;
using protocol::ErrorCode;
namespace f = protocol::field;

namespace {

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A request refused at the edge; carries the code and a text for the reply.
struct Refusal {
    ErrorCode code;
    std::string message;
};

bool has_control_chars(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

const json& member(const json& body, const char* name) {
    static const json null_value;
    const auto it = body.find(name);
    return it == body.end() ? null_value : *it;
}

std::string text_field(const json& body, const char* name, std::size_t max_len, bool allow_empty = false) {
    const json& v = member(body, name);
    if (!v.is_string()) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " must be a text"};
    std::string s = v.get<std::string>();
    if ((!allow_empty && s.empty()) || s.size() > max_len)
        throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " has a bad length"};
    if (has_control_chars(s)) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " has control characters"};
    return s;
}

// Names of users, collections, queues, timers, groups and games.
std::string name_field(const json& body, const char* name) { return text_field(body, name, 128); }

// User names also may not hold ':' (reserved for service vouchers) and are shorter.
std::string user_field(const json& body, const char* name) {
    std::string s = text_field(body, name, 64);
    if (s.find(':') != std::string::npos) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " may not contain ':'"};
    return s;
}

std::int64_t int_field(const json& body, const char* name, std::int64_t min, std::int64_t max) {
    const json& v = member(body, name);
    std::int64_t n = 0;
    if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_float() && std::isfinite(v.get<double>()) && std::floor(v.get<double>()) == v.get<double>() &&
               std::fabs(v.get<double>()) < 9e15) {
        n = static_cast<std::int64_t>(v.get<double>());
    } else {
        throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " must be a whole number"};
    }
    if (n < min || n > max) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " is out of range"};
    return n;
}

double number_field(const json& body, const char* name) {
    const json& v = member(body, name);
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " must be a number"};
    return v.get<double>();
}

bool plausible_email(const std::string& e) {
    const auto at = e.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : e)
        if (c <= 0x20 || c == '<' || c == '>' || c == ',' || c == ';') return false;
    return e.find('.', at) != std::string::npos;
}

bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string random_token() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    return protocol::base64url_encode({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

std::string sha256_hex(const std::string& s) {
    unsigned char out[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(out, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, out, sizeof out);
    return hex;
}

json score_json(const ScoreRow& s) {
    return {{f::kId, std::to_string(s.id)}, {f::kUser, s.user}, {f::kValue, s.value}, {f::kTime, s.time / 1000}};
}

json message_json(const MessageRow& m) {
    return {{f::kPayload, m.payload}, {f::kSender, m.sender}, {f::kSentAt, m.sent_at}, {f::kExpiry, m.expires_at}};
}

// What the find index keeps of each top-level key: the JSON text of a text
// value; other values are not searchable (an empty entry drops the key from
// the index, for a merge that replaces a text by a number). Keeping counters
// out of the index halves the pages a merge of counters writes.
StoreTxn::KeyValues index_keys(const json& object) {
    StoreTxn::KeyValues out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out.emplace_back(it.key(), it.value().is_string() ? it.value().dump() : std::string());
    return out;
}

}  // namespace

ServiceConfig service_config_from_settings(const settings::Settings& s, const std::string& data_dir) {
    ServiceConfig c;
    c.api_key = s.get_text("app.apiKey");
    c.secret_key = s.get_text("app.secretKey");
    c.session_key = s.get_text("server.sessionKey");
    c.social_provider_key = s.get_text("server.socialProviderKey");
    c.session_seconds = s.get_int("server.sessionSeconds", c.session_seconds);
    c.clock_skew_seconds = s.get_int("backend.clockSkewSeconds", c.clock_skew_seconds);
    c.hash_cost.ops_limit = static_cast<unsigned long long>(s.get_int("backend.hashOpsLimit", 2));
    c.hash_cost.mem_limit_bytes = static_cast<std::size_t>(s.get_int("backend.hashMemLimitKiB", 65536)) * 1024u;
    c.hash_threads = static_cast<int>(s.get_int("backend.hashThreads", 0));
    c.login_failures_per_name = static_cast<int>(s.get_int("backend.loginFailuresPerName", c.login_failures_per_name));
    c.login_failures_per_address =
        static_cast<int>(s.get_int("backend.loginFailuresPerAddress", c.login_failures_per_address));
    c.login_window_seconds = s.get_int("backend.loginWindowSeconds", c.login_window_seconds);
    c.reset_requests_per_name = static_cast<int>(s.get_int("backend.resetRequestsPerName", c.reset_requests_per_name));
    c.reset_link_seconds = s.get_int("backend.resetLinkSeconds", c.reset_link_seconds);
    c.public_url = s.get_text("backend.publicUrl");
    c.mail.outbox_dir = s.get_text("backend.outboxDir");
    if (c.mail.outbox_dir.empty()) c.mail.outbox_dir = (std::filesystem::path(data_dir) / "outbox").string();
    c.mail.smtp_host = s.get_text("backend.smtpHost");
    c.mail.smtp_port = static_cast<int>(s.get_int("backend.smtpPort", 25));
    c.mail.from = s.get_text("backend.mailFrom", c.mail.from);
    c.queue_max_messages = static_cast<int>(s.get_int("backend.queueMaxMessages", c.queue_max_messages));
    c.queue_max_wait_ms = s.get_int("backend.queueMaxWaitMs", c.queue_max_wait_ms);
    c.max_open_waits = static_cast<int>(s.get_int("backend.maxOpenWaits", c.max_open_waits));
    c.max_waits_per_user = static_cast<int>(s.get_int("backend.maxWaitsPerUser", c.max_waits_per_user));
    c.max_document_bytes = static_cast<int>(s.get_int("backend.maxDocumentBytes", c.max_document_bytes));
    return c;
}

// One request in flight.
struct Call {
    HttpRequest req;
    std::string path;
    json body;
    std::optional<protocol::SessionClaims> session;
    std::string session_problem;  // why a session sent was not accepted
    std::string renewed_session;
    Responder respond;

    void reply(json j) {
        j[f::kOk] = true;
        HttpResponse r;
        r.body = j.dump();
        if (!renewed_session.empty()) r.headers.emplace_back(protocol::kHeaderRenewedSession, renewed_session);
        respond(std::move(r));
    }
    // `status` overrides the HTTP status that goes with the code (429 for limits).
    void fail(ErrorCode code, const std::string& message = {}, int status = 0) {
        HttpResponse r;
        r.status = status ? status : protocol::http_status_for(code);
        if (r.status == 429) r.headers.emplace_back("Retry-After", "60");
        const json j = {{f::kOk, false},
                        {f::kCode, static_cast<int>(code)},
                        {f::kMessage, message.empty() ? std::string(protocol::error_text(code)) : message}};
        r.body = j.dump();
        respond(std::move(r));
    }
    // The signed-in user, or a refusal.
    const std::string& user() const {
        if (!session)
            throw Refusal{ErrorCode::NotAuthorized,
                          session_problem.empty() ? "this call needs a signed-in player" : session_problem};
        return session->user;
    }
    // Refuses unless the session belongs to `name`.
    void require_user(const std::string& name) const {
        if (user() != name) throw Refusal{ErrorCode::NotAuthorized, "the session does not belong to " + name};
    }
};
using CallPtr = std::shared_ptr<Call>;

// The outcome of a write's work, filled on the store thread.
struct Outcome {
    ErrorCode code = ErrorCode::None;
    std::string message;
    json body = json::object();
    std::function<void()> after;  // runs after a successful commit, before the reply
};

struct BackendService::Impl {
    ServiceConfig config;
    std::shared_ptr<Store> store;
    std::unique_ptr<WorkerPool> hash_pool;
    std::unique_ptr<WorkerPool> mail_pool = std::make_unique<WorkerPool>(1);
    FailureLimiter name_failures;
    FailureLimiter address_failures;
    FailureLimiter reset_requests;
    QueueWaiters waiters;
    std::mutex url_mutex;

    using Handler = void (Impl::*)(const CallPtr&);
    std::unordered_map<std::string_view, Handler> routes;

    Impl(ServiceConfig c, std::shared_ptr<Store> s)
        : config(std::move(c)),
          store(std::move(s)),
          hash_pool(std::make_unique<WorkerPool>(
              config.hash_threads > 0 ? config.hash_threads
                                      : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))),
          name_failures(config.login_failures_per_name, config.login_window_seconds),
          address_failures(config.login_failures_per_address, config.login_window_seconds),
          reset_requests(config.reset_requests_per_name, 3600),
          waiters(config.max_open_waits, config.max_waits_per_user) {
        namespace r = protocol::route;
        routes = {
            {r::kUserCreate, &Impl::user_create},
            {r::kUserAuthenticate, &Impl::user_authenticate},
            {r::kUserFetch, &Impl::user_fetch},
            {r::kUserReplacePassword, &Impl::user_replace_password},
            {r::kUserResetPassword, &Impl::user_reset_password},
            {r::kSessionRenew, &Impl::session_renew},
            {r::kStorageInsert, &Impl::storage_insert},
            {r::kStorageFind, &Impl::storage_find},
            {r::kStorageMerge, &Impl::storage_merge},
            {r::kScoreSave, &Impl::score_save},
            {r::kScoreLast, &Impl::score_last},
            {r::kScoreTopByDate, &Impl::score_top},
            {r::kScoreTopInGroup, &Impl::score_group},
            {r::kBuddyRequest, &Impl::buddy_request},
            {r::kBuddyAccept, &Impl::buddy_accept},
            {r::kGroupCreate, &Impl::group_create},
            {r::kGroupAdd, &Impl::group_add},
            {r::kGroupList, &Impl::group_list},
            {r::kQueueCreate, &Impl::queue_create},
            {r::kQueueSend, &Impl::queue_send},
            {r::kQueueReceive, &Impl::queue_receive},
            {r::kTimerSet, &Impl::timer_set},
            {r::kTimerBegin, &Impl::timer_begin},
            {r::kTimerQuery, &Impl::timer_query},
            {r::kPushRegister, &Impl::push_register},
            {r::kPushSend, &Impl::push_send},
            {r::kPushPoll, &Impl::push_poll},
            {r::kSocialLink, &Impl::social_link},
            {r::kHealth, &Impl::health},
        };
    }

    // Shuts down in dependency order: hashing jobs may still queue writes; the
    // writes' completions may still queue mail or register waits. Once the store
    // is closed every late write is refused at once, and its reply is dropped.
    ~Impl() {
        hash_pool.reset();
        store->close();
        mail_pool.reset();
    }

    // ---- Edge checks -------------------------------------------------------

    // The app's key pair: key, fresh timestamp and signature over the request.
    bool signed_by_app(const HttpRequest& req, const std::string& path) const {
        const std::string& key = req.header("x-padlark-api-key");
        const std::string& ts = req.header("x-padlark-timestamp");
        const std::string& sig = req.header("x-padlark-signature");
        if (config.api_key.empty() || !constant_time_equal(key, config.api_key) || ts.empty() || ts.size() > 12 ||
            sig.size() != 64)
            return false;
        char* end = nullptr;
        const long long stamp = std::strtoll(ts.c_str(), &end, 10);
        if (!end || *end != '\0') return false;
        if (std::llabs(stamp - now_s()) > config.clock_skew_seconds) return false;
        const std::string expected = protocol::request_signature(config.secret_key, req.method, path, ts, req.body);
        return constant_time_equal(sig, expected);
    }

    std::string issue_session(const std::string& user, json& reply) const {
        const std::int64_t expires = now_s() + config.session_seconds;
        std::string token = protocol::issue_session_token(user, expires, config.session_key);
        reply[f::kSession] = token;
        reply[f::kSessionExpires] = expires;
        return token;
    }

    void dispatch(const CallPtr& call) {
        const auto& req = call->req;
        const auto q = req.target.find('?');
        call->path = req.target.substr(0, q);

        if (call->path == protocol::route::kResetPage) {
            reset_page(call, q == std::string::npos ? std::string() : req.target.substr(q + 1));
            return;
        }
        const auto route = routes.find(call->path);
        if (route == routes.end()) return call->fail(ErrorCode::RouteNotFound);
        if (req.method != "POST") return call->fail(ErrorCode::InvalidParameters, "use POST");
        if (!signed_by_app(req, call->path)) return call->fail(ErrorCode::NotAuthorized, "bad key, signature or timestamp");

        call->body = json::parse(req.body, nullptr, false);
        if (call->body.is_discarded() || !call->body.is_object())
            return call->fail(ErrorCode::InvalidParameters, "the body must be a JSON object");

        if (const std::string& token = req.header("x-padlark-session"); !token.empty()) {
            // A bad or expired session counts as none: open reads still work, and
            // every call that needs a player is refused with this reason.
            call->session = protocol::verify_session_token(token, config.session_key, now_s());
            if (call->session && call->session->user.find(':') != std::string::npos) call->session.reset();
            if (!call->session) call->session_problem = "the session is invalid or has expired; sign in again";
            // Past half its life, a session is renewed with every reply.
            if (call->session && call->session->expires_at - now_s() < config.session_seconds / 2) {
                json ignored;
                call->renewed_session = issue_session(call->session->user, ignored);
            }
        }
        try {
            (this->*(route->second))(call);
        } catch (const Refusal& r) {
            call->fail(r.code, r.message);
        } catch (const std::exception& e) {
            spdlog::error("backend: {} failed: {}", call->path, e.what());
            call->fail(ErrorCode::InternalError);
        }
    }

    // Runs `work` in one write transaction and replies from its outcome once durable.
    void write(const CallPtr& call, std::function<void(StoreTxn&, Outcome&)> work) {
        auto outcome = std::make_shared<Outcome>();
        store->write([work = std::move(work), outcome](StoreTxn& t) { work(t, *outcome); },
                     [call, outcome](bool committed) {
                         if (!committed) return call->fail(ErrorCode::InternalError);
                         if (outcome->code != ErrorCode::None) return call->fail(outcome->code, outcome->message);
                         if (outcome->after) outcome->after();
                         call->reply(std::move(outcome->body));
                     });
    }

    // Runs `work` in one read transaction and replies at once.
    void read(const CallPtr& call, const std::function<void(StoreTxn&, Outcome&)>& work) {
        Outcome outcome;
        if (!store->read([&](StoreTxn& t) { work(t, outcome); })) return call->fail(ErrorCode::InternalError);
        if (outcome.code != ErrorCode::None) return call->fail(outcome.code, outcome.message);
        call->reply(std::move(outcome.body));
    }

    static void refuse(Outcome& o, ErrorCode code, std::string message = {}) {
        o.code = code;
        o.message = std::move(message);
    }

    // ---- Users -------------------------------------------------------------

    void user_create(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string password = text_field(call->body, f::kPassword, 256);
        const std::string email = text_field(call->body, f::kEmail, 254);
        if (!plausible_email(email)) throw Refusal{ErrorCode::InvalidParameters, "the e-mail address is not valid"};
        const HashCost cost = config.hash_cost;
        hash_pool->submit([this, call, name, password, email, cost] {
            const std::string hash = hash_password(password, cost);
            if (hash.empty()) return call->fail(ErrorCode::InternalError);
            write(call, [this, name, email, hash](StoreTxn& t, Outcome& o) {
                if (t.find_user(name)) return refuse(o, ErrorCode::UserNameTaken);
                if (t.email_in_use(email)) return refuse(o, ErrorCode::EmailTaken);
                t.insert_user(UserRow{name, email, hash, "", now_s()});
                o.body[f::kName] = name;
                o.body[f::kEmail] = email;
                issue_session(name, o.body);
            });
        });
    }

    bool login_blocked(const std::string& name, const std::string& address) {
        const auto now = now_s();
        return name_failures.blocked(name_key(name), now) || address_failures.blocked(address, now);
    }
    void login_failed(const std::string& name, const std::string& address) {
        const auto now = now_s();
        name_failures.record(name_key(name), now);
        address_failures.record(address, now);
    }
    static std::string name_key(const std::string& name) {
        std::string k = name;
        for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return k;
    }

    void user_authenticate(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string password = text_field(call->body, f::kPassword, 256);
        const std::string address = call->req.remote_address;
        if (login_blocked(name, address))
            return call->fail(ErrorCode::NotAuthorized, "too many failed logins; try again later", 429);
        std::optional<UserRow> user;
        if (!store->read([&](StoreTxn& t) { user = t.find_user(name); })) return call->fail(ErrorCode::InternalError);
        if (!user) {
            login_failed(name, address);
            return call->fail(ErrorCode::UserNotFound);
        }
        hash_pool->submit([this, call, user = std::move(*user), password, address, name] {
            if (!verify_password(user.password_hash, password)) {
                login_failed(name, address);
                return call->fail(ErrorCode::PasswordMismatch);
            }
            name_failures.clear(name_key(name));
            json reply = {{f::kName, user.name}};
            issue_session(user.name, reply);
            call->reply(std::move(reply));
        });
    }

    void user_fetch(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        read(call, [&](StoreTxn& t, Outcome& o) {
            const auto user = t.find_user(name);
            if (!user) return refuse(o, ErrorCode::UserNotFound);
            o.body[f::kName] = user->name;
        });
    }

    void user_replace_password(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        const std::string old_password = text_field(call->body, f::kOldPassword, 256);
        const std::string new_password = text_field(call->body, f::kNewPassword, 256);
        std::optional<UserRow> user;
        if (!store->read([&](StoreTxn& t) { user = t.find_user(name); })) return call->fail(ErrorCode::InternalError);
        if (!user) return call->fail(ErrorCode::UserNotFound);
        call->require_user(user->name);
        const std::string address = call->req.remote_address;
        if (login_blocked(name, address)) return call->fail(ErrorCode::NotAuthorized, "too many failed attempts", 429);
        const HashCost cost = config.hash_cost;
        hash_pool->submit([this, call, user = std::move(*user), old_password, new_password, cost, address] {
            if (!verify_password(user.password_hash, old_password)) {
                login_failed(user.name, address);
                return call->fail(ErrorCode::OldPasswordMismatch);
            }
            const std::string hash = hash_password(new_password, cost);
            if (hash.empty()) return call->fail(ErrorCode::InternalError);
            write(call, [user, hash](StoreTxn& t, Outcome& o) {
                t.set_password_hash(user.name, hash);
                o.body[f::kName] = user.name;
            });
        });
    }

    void user_reset_password(const CallPtr& call) {
        const std::string name = user_field(call->body, f::kName);
        std::optional<UserRow> user;
        if (!store->read([&](StoreTxn& t) { user = t.find_user(name); })) return call->fail(ErrorCode::InternalError);
        if (!user) return call->fail(ErrorCode::UserNotFound);
        if (user->email.empty() || user->password_hash.empty())
            return call->fail(ErrorCode::InvalidParameters, "this account has no password to reset");
        if (reset_requests.blocked(name_key(user->name), now_s()))
            return call->fail(ErrorCode::NotAuthorized, "too many reset requests; try again later", 429);
        reset_requests.record(name_key(user->name), now_s());

        const std::string secret = random_token();
        const std::string link = public_url() + std::string(protocol::route::kResetPage) + "?token=" + secret;
        const std::int64_t expires = now_s() + config.reset_link_seconds;
        Mail mail{user->email, "Padlark password reset",
                  "Hello " + user->name + ",\n\nsomeone asked to reset the password of your Padlark account.\n"
                  "To choose a new password, open this link within " + std::to_string(config.reset_link_seconds / 60) +
                      " minutes:\n\n" + link + "\n\nIf it was not you, ignore this message; your password stays as it is.\n"};
        const std::string token_hash = sha256_hex(secret);
        const std::string user_name = user->name;
        store->write([token_hash, user_name, expires](StoreTxn& t) { t.insert_reset_token(token_hash, user_name, expires); },
                     [this, call, mail = std::move(mail)](bool committed) {
                         if (!committed) return call->fail(ErrorCode::InternalError);
                         mail_pool->submit([this, call, mail] {
                             const std::string error = send_mail(config.mail, mail);
                             if (!error.empty()) {
                                 spdlog::error("backend: reset mail not sent: {}", error);
                                 return call->fail(ErrorCode::InternalError);
                             }
                             call->reply(json::object());
                         });
                     });
    }

    void session_renew(const CallPtr& call) {
        json reply = {{f::kName, call->user()}};
        issue_session(call->user(), reply);
        call->reply(std::move(reply));
    }

    // ---- Reset page (a browser reaches it from the mailed link) -------------

    void reset_page(const CallPtr& call, const std::string& query) {
        auto respond_page = [call](int status, std::string html) {
            HttpResponse r;
            r.status = status;
            r.content_type = "text/html; charset=utf-8";
            r.body = std::move(html);
            r.headers.emplace_back("Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'");
            r.headers.emplace_back("X-Frame-Options", "DENY");
            r.headers.emplace_back("Referrer-Policy", "no-referrer");
            call->respond(std::move(r));
        };
        if (call->req.method == "GET") {
            const auto params = parse_form(query);
            const auto it = params.find("token");
            const std::string token = it == params.end() ? std::string() : it->second;
            std::optional<std::string> user;
            if (!token.empty() && token.size() < 128)
                store->read([&](StoreTxn& t) { user = t.peek_reset_token(sha256_hex(token), now_s()); });
            if (!user) return respond_page(404, reset_page_message("This link is not valid any more."));
            return respond_page(200, reset_page_form(*user, token, ""));
        }
        if (call->req.method != "POST") return respond_page(405, reset_page_message("Not allowed."));
        const auto params = parse_form(call->req.body);
        auto get = [&](const char* k) {
            const auto it = params.find(k);
            return it == params.end() ? std::string() : it->second;
        };
        const std::string token = get("token");
        const std::string password = get("password");
        const std::string confirm = get("confirm");
        std::optional<std::string> user;
        if (!token.empty() && token.size() < 128)
            store->read([&](StoreTxn& t) { user = t.peek_reset_token(sha256_hex(token), now_s()); });
        if (!user) return respond_page(404, reset_page_message("This link is not valid any more."));
        if (password.empty() || password.size() > 256 || has_control_chars(password))
            return respond_page(400, reset_page_form(*user, token, "Please choose a password of 1 to 256 characters."));
        if (password != confirm)
            return respond_page(400, reset_page_form(*user, token, "The two passwords do not match."));
        const HashCost cost = config.hash_cost;
        hash_pool->submit([this, call, token, password, cost, respond_page] {
            const std::string hash = hash_password(password, cost);
            if (hash.empty()) return respond_page(500, reset_page_message("Something went wrong. Please try again."));
            auto changed = std::make_shared<bool>(false);
            store->write(
                [token, hash, changed](StoreTxn& t) {
                    // Taking the token and setting the password happen together, once.
                    const auto user = t.take_reset_token(sha256_hex(token), now_s());
                    if (!user) return;
                    t.set_password_hash(*user, hash);
                    *changed = true;
                },
                [changed, respond_page](bool committed) {
                    if (!committed) return respond_page(500, reset_page_message("Something went wrong. Please try again."));
                    if (!*changed) return respond_page(404, reset_page_message("This link is not valid any more."));
                    respond_page(200, reset_page_message("Your new password is set. You can sign in with it in the game."));
                });
        });
    }

    std::string public_url() {
        std::lock_guard lock(url_mutex);
        return config.public_url;
    }

    // ---- Storage -----------------------------------------------------------

    void storage_insert(const CallPtr& call) {
        const std::string database = name_field(call->body, f::kDatabase);
        const std::string collection = name_field(call->body, f::kCollection);
        call->require_user(collection);
        const json& document = member(call->body, f::kDocument);
        if (!document.is_object()) throw Refusal{ErrorCode::InvalidParameters, "document must be a JSON object"};
        std::string text = document.dump();
        if (static_cast<int>(text.size()) > config.max_document_bytes)
            throw Refusal{ErrorCode::InvalidParameters, "the document is too large"};
        check_keys(document);
        auto keys = index_keys(document);
        write(call, [database, collection, text = std::move(text), keys = std::move(keys)](StoreTxn& t, Outcome& o) {
            const auto id = t.insert_document(database, collection, text, keys);
            o.body[f::kCollection] = collection;
            o.body[f::kDocuments] = json::array({{{f::kId, std::to_string(id)}, {f::kJson, text}}});
        });
    }

    static void check_keys(const json& object) {
        if (object.size() > 256) throw Refusal{ErrorCode::InvalidParameters, "too many keys"};
        for (auto it = object.begin(); it != object.end(); ++it)
            if (it.key().empty() || it.key().size() > 128 || has_control_chars(it.key()))
                throw Refusal{ErrorCode::InvalidParameters, "a key has a bad length"};
    }

    void storage_find(const CallPtr& call) {
        const std::string database = name_field(call->body, f::kDatabase);
        const std::string collection = name_field(call->body, f::kCollection);
        const std::string key = text_field(call->body, f::kKey, 128);
        const std::string value_json = json(text_field(call->body, f::kValue, 4096, true)).dump();
        read(call, [&](StoreTxn& t, Outcome& o) {
            const auto docs = t.find_documents(database, collection, key, value_json, config.max_find_results);
            if (docs.empty()) return refuse(o, ErrorCode::NoDocumentFound);
            json list = json::array();
            for (const auto& d : docs) list.push_back({{f::kId, std::to_string(d.id)}, {f::kJson, d.body}});
            o.body[f::kCollection] = collection;
            o.body[f::kDocuments] = std::move(list);
        });
    }

    // A write into another player's record is allowed when a trusted service
    // (one holding the session key) vouches for exactly that collection.
    bool vouched_for(const CallPtr& call, const std::string& collection) const {
        const std::string& token = call->req.header("x-padlark-vouch");
        if (token.empty()) return false;
        const auto claims = protocol::verify_session_token(token, config.session_key, now_s());
        return claims && claims->user == protocol::vouch_subject(collection);
    }

    void storage_merge(const CallPtr& call) {
        const std::string database = name_field(call->body, f::kDatabase);
        const std::string collection = name_field(call->body, f::kCollection);
        if (!vouched_for(call, collection)) call->require_user(collection);
        const std::string id_text = text_field(call->body, f::kId, 20);
        const json& keys = member(call->body, f::kKeys);
        if (!keys.is_object()) throw Refusal{ErrorCode::InvalidParameters, "keys must be a JSON object"};
        check_keys(keys);
        std::int64_t id = 0;
        for (char c : id_text) {
            if (c < '0' || c > '9') {
                id = -1;
                break;
            }
            id = id * 10 + (c - '0');
        }
        if (id <= 0) return call->fail(ErrorCode::NoDocumentFound);
        const int max_bytes = config.max_document_bytes;
        write(call, [database, collection, id, keys, max_bytes](StoreTxn& t, Outcome& o) {
            const auto body = t.get_document(database, collection, id);
            if (!body) return refuse(o, ErrorCode::NoDocumentFound);
            json doc = json::parse(*body, nullptr, false);
            if (!doc.is_object()) doc = json::object();
            for (auto it = keys.begin(); it != keys.end(); ++it) doc[it.key()] = it.value();
            std::string text = doc.dump();
            if (static_cast<int>(text.size()) > max_bytes) return refuse(o, ErrorCode::InvalidParameters, "the document would be too large");
            t.update_document(id, text, index_keys(keys));
            o.body[f::kCollection] = collection;
            o.body[f::kDocuments] = json::array({{{f::kId, std::to_string(id)}, {f::kJson, text}}});
        });
    }

    // ---- Scoreboard --------------------------------------------------------

    void score_save(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        const std::string user = user_field(call->body, f::kUser);
        const double value = number_field(call->body, f::kValue);
        call->require_user(user);
        write(call, [game, user, value](StoreTxn& t, Outcome& o) {
            const auto time = now_ms();
            const auto id = t.insert_score(game, user, value, time);
            o.body[f::kGame] = game;
            o.body[f::kScores] = json::array({score_json({id, user, value, time})});
        });
    }

    void score_last(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        const std::string user = user_field(call->body, f::kUser);
        read(call, [&](StoreTxn& t, Outcome& o) {
            const auto s = t.last_score(game, user);
            if (!s) return refuse(o, ErrorCode::NotFound, "no score for this user");
            o.body[f::kGame] = game;
            o.body[f::kScores] = json::array({score_json(*s)});
        });
    }

    void score_top(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        const std::int64_t start = int_field(call->body, f::kStart, 0, 1LL << 40);
        const std::int64_t end = int_field(call->body, f::kEnd, 0, 1LL << 40);
        const int max = static_cast<int>(int_field(call->body, f::kMax, 1, 100));
        read(call, [&](StoreTxn& t, Outcome& o) {
            json list = json::array();
            for (const auto& s : t.top_by_date(game, start * 1000, end * 1000 + 999, max)) list.push_back(score_json(s));
            o.body[f::kGame] = game;
            o.body[f::kScores] = std::move(list);
        });
    }

    void score_group(const CallPtr& call) {
        const std::string game = name_field(call->body, f::kGame);
        user_field(call->body, f::kUser);  // the viewer: checked, the ranking is the owner's group
        const std::string owner = user_field(call->body, f::kOwner);
        const std::string group = name_field(call->body, f::kGroup);
        read(call, [&](StoreTxn& t, Outcome& o) {
            if (!t.group_exists(owner, group)) return refuse(o, ErrorCode::NotFound, "no such group");
            auto users = t.group_members(owner, group);
            users.push_back(owner);
            json list = json::array();
            for (const auto& s : t.best_of_users(game, users)) list.push_back(score_json(s));
            o.body[f::kGame] = game;
            o.body[f::kScores] = std::move(list);
        });
    }

    // ---- Buddies and groups ------------------------------------------------

    void buddy_request(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string buddy = user_field(call->body, f::kBuddy);
        const std::string message = text_field(call->body, f::kMessage, 512, true);
        call->require_user(user);
        if (name_key(user) == name_key(buddy)) throw Refusal{ErrorCode::InvalidParameters, "one cannot befriend oneself"};
        write(call, [user, buddy, message](StoreTxn& t, Outcome& o) {
            const auto other = t.find_user(buddy);
            if (!other) return refuse(o, ErrorCode::OtherUserNotFound);
            t.upsert_buddy_request(user, other->name, message, now_s());
            o.body = {{f::kUser, user}, {f::kBuddy, other->name}, {f::kMessage, message}};
        });
    }

    void buddy_accept(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string buddy = user_field(call->body, f::kBuddy);
        call->require_user(user);
        write(call, [user, buddy](StoreTxn& t, Outcome& o) {
            const auto other = t.find_user(buddy);
            if (!other) return refuse(o, ErrorCode::OtherUserNotFound);
            const bool requested = t.take_buddy_request(other->name, user);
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
        write(call, [owner, group](StoreTxn& t, Outcome& o) {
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
        if (!names.is_array() || names.empty() || names.size() > 100)
            throw Refusal{ErrorCode::InvalidParameters, "names must be a list of 1 to 100 user names"};
        std::vector<std::string> members;
        for (const auto& n : names) {
            if (!n.is_string() || n.get<std::string>().empty() || n.get<std::string>().size() > 64)
                throw Refusal{ErrorCode::InvalidParameters, "names must be user names"};
            members.push_back(n.get<std::string>());
        }
        write(call, [owner, group, members](StoreTxn& t, Outcome& o) {
            if (!t.group_exists(owner, group)) return refuse(o, ErrorCode::NotFound, "no such group");
            std::vector<std::string> canonical;
            for (const auto& m : members) {
                const auto u = t.find_user(m);
                if (!u) return refuse(o, ErrorCode::OtherUserNotFound, "user not found: " + m);
                canonical.push_back(u->name);
            }
            for (const auto& m : canonical)
                if (m != owner) t.add_group_member(owner, group, m);
            o.body = {{f::kOwner, owner}, {f::kGroup, group}, {f::kNames, t.group_members(owner, group)}};
        });
    }

    void group_list(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        read(call, [&](StoreTxn& t, Outcome& o) {
            json list = json::array();
            for (const auto& g : t.groups_of(user))
                list.push_back({{f::kUser, g.user}, {f::kGroup, g.name}, {f::kOwner, g.owner}});
            o.body[f::kGroups] = std::move(list);
        });
    }

    // ---- Queues ------------------------------------------------------------

    void queue_create(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string description = text_field(call->body, f::kDescription, 512, true);
        const std::string owner = call->user();
        write(call, [name, description, owner](StoreTxn& t, Outcome& o) {
            const auto existing = t.find_queue(name);
            if (!existing) t.insert_queue(QueueRow{name, description, owner});
            o.body = {{f::kName, name},
                      {f::kDescription, existing ? existing->description : description},
                      {f::kCreated, !existing}};
        });
    }

    void queue_send(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string payload = text_field(call->body, f::kPayload, 4096, true);
        const std::int64_t expiry = int_field(call->body, f::kExpiry, 1, config.queue_max_expiry_ms);
        const std::string sender = call->user();
        const int max_messages = config.queue_max_messages;
        write(call, [this, name, payload, expiry, sender, max_messages](StoreTxn& t, Outcome& o) {
            if (!t.find_queue(name)) return refuse(o, ErrorCode::NotFound, "no such queue");
            const auto now = now_ms();
            if (t.count_live_messages(name, now) >= max_messages) return refuse(o, ErrorCode::QueueFull);
            MessageRow m{0, sender, payload, now, now + expiry};
            m.id = t.insert_message(name, m);
            o.body = {{f::kName, name}, {f::kMessages, json::array({message_json(m)})}};
            o.after = [this, name] { waiters.notify(name); };
        });
    }

    void queue_receive(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::int64_t timeout = int_field(call->body, f::kTimeout, 0, 1LL << 40);
        call->user();
        bool exists = false;
        if (!store->read([&](StoreTxn& t) { exists = t.find_queue(name).has_value(); }))
            return call->fail(ErrorCode::InternalError);
        if (!exists) return call->fail(ErrorCode::NotFound, "no such queue");
        const auto wait = std::chrono::milliseconds(std::min(timeout, config.queue_max_wait_ms));
        try_receive(call, name, QueueWaiters::Clock::now() + wait);
    }

    // Takes messages; when there are none, waits for a send or the deadline.
    void try_receive(const CallPtr& call, const std::string& name, QueueWaiters::Clock::time_point deadline) {
        const std::uint64_t seen = waiters.version(name);
        auto taken = std::make_shared<std::vector<MessageRow>>();
        store->write([name, taken](StoreTxn& t) { *taken = t.take_messages(name, now_ms(), 100); },
                     [this, call, name, deadline, taken, seen](bool committed) {
                         if (!committed) return call->fail(ErrorCode::InternalError);
                         if (!taken->empty()) {
                             json list = json::array();
                             for (const auto& m : *taken) list.push_back(message_json(m));
                             return call->reply({{f::kName, name}, {f::kMessages, std::move(list)}});
                         }
                         if (QueueWaiters::Clock::now() >= deadline) return call->fail(ErrorCode::QueueEmpty);
                         const bool waiting = waiters.wait(name, call->session->user, seen, deadline,
                                                           [this, call, name, deadline] { try_receive(call, name, deadline); });
                         if (!waiting) call->fail(ErrorCode::TooManyWaits);
                     });
    }

    // ---- Timers ------------------------------------------------------------

    static json timer_json(const std::string& name, const std::string& user, std::int64_t seconds,
                           const TimerRunRow& run) {
        return {{f::kName, name}, {f::kUser, user}, {f::kSeconds, seconds}, {f::kStartTime, run.start_time},
                {f::kEndTime, run.end_time}};
    }

    void timer_set(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::int64_t seconds = int_field(call->body, f::kSeconds, 1, 10LL * 366 * 86400);
        const std::string owner = call->user();
        write(call, [name, seconds, owner](StoreTxn& t, Outcome& o) {
            const auto existing = t.find_timer(name);
            if (existing && existing->owner != owner) return refuse(o, ErrorCode::NotAuthorized, "the timer belongs to another player");
            t.upsert_timer(TimerRow{name, seconds, owner});
            o.body = {{f::kName, name}, {f::kSeconds, seconds}};
        });
    }

    void timer_begin(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string user = user_field(call->body, f::kUser);
        call->require_user(user);
        write(call, [name, user](StoreTxn& t, Outcome& o) {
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

    void timer_query(const CallPtr& call) {
        const std::string name = name_field(call->body, f::kName);
        const std::string user = user_field(call->body, f::kUser);
        read(call, [&](StoreTxn& t, Outcome& o) {
            const auto timer = t.find_timer(name);
            const auto run = timer ? t.find_timer_run(name, user) : std::nullopt;
            if (!run) return refuse(o, ErrorCode::NotFound, "the timer has not begun for this user");
            o.body = timer_json(name, user, timer->seconds, *run);
        });
    }

    // ---- Push --------------------------------------------------------------

    void push_register(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string token = text_field(call->body, f::kDeviceToken, 512);
        const std::string type = text_field(call->body, f::kDeviceType, 32);
        call->require_user(user);
        write(call, [user, token, type](StoreTxn& t, Outcome& o) {
            t.upsert_device(DeviceRow{user, token, type});
            o.body = {{f::kUser, user}, {f::kDeviceToken, token}, {f::kDeviceType, type}};
        });
    }

    void push_send(const CallPtr& call) {
        const std::string user = user_field(call->body, f::kUser);
        const std::string text = text_field(call->body, f::kText, 1024);
        call->user();
        const int max_messages = config.queue_max_messages;
        write(call, [user, text, max_messages](StoreTxn& t, Outcome& o) {
            const auto target = t.find_user(user);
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
    void push_poll(const CallPtr& call) {
        const std::string token = text_field(call->body, f::kDeviceToken, 512);
        write(call, [token](StoreTxn& t, Outcome& o) {
            if (!t.find_device(token)) return refuse(o, ErrorCode::NotFound, "the device is not registered");
            json list = json::array();
            for (const auto& m : t.take_pushes(token, 100)) list.push_back({{f::kText, m.payload}, {f::kSentAt, m.sent_at}});
            o.body = {{f::kMessages, std::move(list)}};
        });
    }

    // ---- Social ------------------------------------------------------------

    void social_link(const CallPtr& call) {
        const std::string social_id = text_field(call->body, f::kSocialId, 64);
        const std::string access_token = text_field(call->body, f::kAccessToken, 2048);
        const auto claims = protocol::verify_social_access_token(access_token, config.social_provider_key, now_s());
        if (!claims || claims->user_id != social_id || claims->first_name.empty() || claims->first_name.size() > 48 ||
            has_control_chars(claims->first_name) || claims->first_name.find(':') != std::string::npos ||
            social_id.find(':') != std::string::npos)
            return call->fail(ErrorCode::NotAuthorized, "the social access token was not accepted");
        const std::string first_name = claims->first_name;
        write(call, [this, social_id, first_name](StoreTxn& t, Outcome& o) {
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
            issue_session(account, o.body);
        });
    }

    void health(const CallPtr& call) { call->reply({{"openWaits", waiters.open_waits()}}); }
};

BackendService::BackendService(ServiceConfig config, std::shared_ptr<Store> store)
    : impl_(std::make_unique<Impl>(std::move(config), std::move(store))) {}

BackendService::~BackendService() = default;

void BackendService::handle(HttpRequest request, Responder respond) {
    auto call = std::make_shared<Call>();
    call->req = std::move(request);
    call->respond = std::move(respond);
    impl_->dispatch(call);
}

void BackendService::set_public_url(std::string url) {
    std::lock_guard lock(impl_->url_mutex);
    impl_->config.public_url = std::move(url);
}

}  // namespace backend
