/*
 * Turns the game's backend calls into signed JSON requests and each reply into a callback on the
 * main thread. A service method checks its arguments and builds the body; Impl::call() either
 * holds it until the server address is known or passes it to send(), which adds the session and
 * the signature. on_reply() then stores new session tokens before it delivers the result. One
 * mutex guards the keys, address, sessions and vouchers, as the address finder runs on its own
 * thread. initialize() must succeed first, and a service method that returns false has sent
 * nothing and will not run its callback.
 */
#include "platform/backend/client.h"

#include "platform/backend/http_transport.h"
#include "platform/engine/main_thread_queue.h"
#include "platform/engine/settings.h"
#include "protocol/backend_protocol.h"
#include "protocol/session_token.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace backend {

using nlohmann::json;
namespace f = protocol::field;
namespace route = protocol::route;

namespace {

// The callback behind make_callback(). An empty function is skipped, because calling an empty
// std::function throws.
class FunctionCallback final : public Callback {
public:
    FunctionCallback(std::function<void(const Response&)> s, std::function<void(const BackendError&)> e)
        : success_(std::move(s)), failure_(std::move(e)) {}
    void on_success(const Response& r) override {
        if (success_) success_(r);
    }
    void on_failure(const BackendError& e) override {
        if (failure_) failure_(e);
    }

private:
    std::function<void(const Response&)> success_;
    std::function<void(const BackendError&)> failure_;
};

// Accepts exactly 64 lowercase hex digits, the text form of 32 bytes. Uppercase digits are
// refused.
bool is_hex64(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// True for the empty string as well, since nothing is found in it either.
bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// A missing key or a value of another type gives an empty string, so an unexpected reply does not
// throw here. The same holds when j is not an object, because find() then returns end().
std::string text(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
// Follows the same rule as text(), with 0 as the fallback. A fractional number is cut: 2.9 becomes
// 2.
std::int64_t integer(const json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<std::int64_t>() : 0;
}

// One parser serves every route, so a field the reply lacks leaves its member at the default. One
// JSON field can fill several members: kName goes to user_name, queue_name and the timer's name,
// and the caller reads the one that belongs to its call.
Response parse_response(const json& j, const std::string& raw) {
    Response r;
    r.raw_json = raw;
    r.user_name = text(j, f::kName);
    if (r.user_name.empty()) r.user_name = text(j, f::kUser);
    r.email = text(j, f::kEmail);
    r.collection_name = text(j, f::kCollection);
    r.game_name = text(j, f::kGame);
    r.queue_name = text(j, f::kName);
    r.buddy_name = text(j, f::kBuddy);
    r.first_name = text(j, f::kFirstName);
    r.social_id = text(j, f::kId);
    r.device_token = text(j, f::kDeviceToken);
    r.device_type = text(j, f::kDeviceType);
    r.text = text(j, f::kText);
    r.devices = static_cast<int>(integer(j, f::kDevices));
    if (const auto it = j.find(f::kCreated); it != j.end() && it->is_boolean()) r.created = it->get<bool>();
    if (const auto it = j.find(f::kDocuments); it != j.end() && it->is_array())
        for (const auto& d : *it) r.documents.push_back({text(d, f::kJson), text(d, f::kId)});
    if (const auto it = j.find(f::kScores); it != j.end() && it->is_array())
        for (const auto& s : *it) {
            // Read as a double here, because integer() would drop the fraction of a score.
            const auto v = s.find(f::kValue);
            r.scores.push_back({text(s, f::kUser), v != s.end() && v->is_number() ? v->get<double>() : 0.0,
                                integer(s, f::kTime), text(s, f::kId)});
        }
    if (const auto it = j.find(f::kMessages); it != j.end() && it->is_array())
        for (const auto& m : *it) {
            QueueMessage q{text(m, f::kPayload), text(m, f::kSender), integer(m, f::kSentAt), integer(m, f::kExpiry)};
            // A message without a payload takes its text field instead. Example: a message with
            // only the text "hi" gets the payload "hi", and r.text below becomes "hi" too if the
            // reply has no text of its own.
            if (q.payload.empty()) q.payload = text(m, f::kText);
            r.messages.push_back(std::move(q));
        }
    if (r.text.empty() && !r.messages.empty()) r.text = r.messages.front().payload;
    if (const auto it = j.find(f::kGroups); it != j.end() && it->is_array())
        for (const auto& g : *it) r.groups.push_back({text(g, f::kUser), text(g, f::kGroup), text(g, f::kOwner)});
    if (const auto it = j.find(f::kNames); it != j.end() && it->is_array())
        for (const auto& n : *it)
            if (n.is_string()) r.names.push_back(n.get<std::string>());
    // An end time marks a full timer. A reply with only the seconds gives the name and length, and
    // leaves start_time and end_time at 0.
    if (j.contains(f::kEndTime)) {
        r.timer = {text(j, f::kName), text(j, f::kUser), integer(j, f::kSeconds), integer(j, f::kStartTime),
                   integer(j, f::kEndTime)};
    } else if (j.contains(f::kSeconds)) {
        r.timer.name = text(j, f::kName);
        r.timer.seconds = integer(j, f::kSeconds);
    }
    return r;
}

// The client that global() returns. It is not owned here, and a client that is destroyed takes
// itself out.
Client* g_client = nullptr;

}  // namespace

CallbackPtr make_callback(std::function<void(const Response&)> success, std::function<void(const BackendError&)> failure) {
    return std::make_shared<FunctionCallback>(std::move(success), std::move(failure));
}

// Holds the client's state and does the work behind the services. Methods ending in _locked expect
// the caller to hold the mutex. The others lock it themselves and must not be called with it held,
// because a std::mutex cannot be locked twice by one thread.
struct Client::Impl {
    engine::MainThreadQueue& main_thread;
    mutable std::mutex mutex;
    std::string api_key;
    std::string secret_key;
    std::string address;
    std::function<std::string()> address_on_demand;
    // The on-demand source runs once, on `finder`; calls made meanwhile wait in
    // `waiting` (all under `mutex`).
    bool finding = false;
    // Stays true after the search, so only one finder thread is ever started.
    bool finder_started = false;
    // Set by the destructor to make the finder drop the waiting calls instead of sending them.
    bool closing = false;
    std::vector<std::function<void()>> waiting;
    std::thread finder;
    int timeout_seconds = 30;
    // Atomic because replies read it without taking the mutex.
    std::atomic<bool> debug{false};
    std::map<std::string, std::string> sessions;  // user -> token
    // Set by set_current_user(). While it is not empty it wins over last_signed_in.
    std::string current_user;
    std::string last_signed_in;
    // While this is empty, sessions live in memory only.
    std::string session_file;
    // Each token serves one merge into its collection: send() removes it when it takes it.
    std::map<std::string, std::string> vouchers;  // collection -> token
    // Shared with posted replies so that none runs after the client is gone.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    HttpTransport transport;  // last: destroyed first, so no I/O outlives the fields above

    explicit Impl(engine::MainThreadQueue& q) : main_thread(q) {}
    // The lock must be released before the join, because find_address() needs the mutex to finish.
    // The join waits for the address source to return. The transport still exists at this point,
    // so a call the finder is already sending has something to send through.
    ~Impl() {
        {
            std::lock_guard lock(mutex);
            closing = true;
            waiting.clear();
        }
        if (finder.joinable()) finder.join();
    }

    // Picks the player a call acts for: the named one, else the current user, else the last one
    // signed in. The result is empty when there is none of these.
    std::string acting_user(const std::string& named) const {
        std::lock_guard lock(mutex);
        if (!named.empty()) return named;
        if (!current_user.empty()) return current_user;
        return last_signed_in;
    }

    // Writes the whole map to a temporary file and then renames it over the real one, so an
    // interruption during the write leaves the previous file intact.
    void save_sessions_locked() const {
        if (session_file.empty()) return;
        const json j = sessions;
        const std::string tmp = session_file + ".tmp";
        {
            // The file is opened empty and narrowed to its owner's access before any token is
            // written to it.
            std::ofstream out(tmp, std::ios::trunc);
            if (!out) return;
            ::chmod(tmp.c_str(), 0600);
            // Replaced, not thrown on: a name the device kept with broken bytes
            // must not end the game when the sessions are saved.
            out << j.dump(-1, ' ', false, json::error_handler_t::replace);
        }
        // With an error code the rename does not throw. If it fails, the earlier file stays and
        // the sessions remain in memory.
        std::error_code ec;
        std::filesystem::rename(tmp, session_file, ec);
    }

    // `signs_in`: the player becomes the acting player of calls that name none.
    // A new account does not (sign-up does not sign its user in), unless no one is.
    void keep_session(const std::string& user, const std::string& token, bool signs_in) {
        if (user.empty() || token.empty()) return;
        std::lock_guard lock(mutex);
        sessions[user] = token;
        // on_reply() passes false for a renewed token, so renewing one player's session does not
        // change who acts for calls that name nobody.
        if (signs_in || last_signed_in.empty()) last_signed_in = user;
        save_sessions_locked();
    }

    // Posts the callback to the main thread. The task holds its own copy of the alive flag and no
    // pointer to the client, and it checks the flag when it runs, because the client may be
    // destroyed between the post and that moment.
    void deliver(const CallbackPtr& cb, Response r) {
        auto live = alive;
        main_thread.post([cb, live, r = std::move(r)] {
            if (*live && cb) cb->on_success(r);
        });
    }
    void deliver(const CallbackPtr& cb, BackendError e) {
        auto live = alive;
        main_thread.post([cb, live, e = std::move(e)] {
            if (*live && cb) cb->on_failure(e);
        });
    }

    // True while the on-demand source has not answered yet. Under `mutex`.
    bool address_pending_locked() const { return address.empty() && (address_on_demand || finding); }

    void start_finder_locked() {
        if (finder_started) return;
        // finding has to be set here, under the caller's lock. Once find_address() takes the
        // source away, this flag alone keeps address_pending_locked() true, so calls made during
        // the search go on waiting.
        finder_started = finding = true;
        finder = std::thread([this] { find_address(); });
    }

    // On the finder's thread: asks the source (outside the lock: it may start a
    // server), then sends the calls that waited for the answer.
    void find_address() {
        std::function<std::string()> source;
        {
            std::lock_guard lock(mutex);
            source = std::move(address_on_demand);
            // Cleared explicitly, because a moved-from std::function is in an unspecified state
            // and address_pending_locked() tests it.
            address_on_demand = nullptr;
        }
        std::string found = source ? source() : std::string();
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(mutex);
            // An address given through set_address() during the search wins over the one found.
            if (address.empty()) address = std::move(found);
            finding = false;
            // The list is swapped out and run after the lock is released, because each waiting
            // call goes through send(), which locks the mutex itself.
            if (!closing) calls.swap(waiting);
        }
        for (auto& send_call : calls) send_call();
    }

    // Sends one call, now or once the on-demand address is known. `user` names
    // the acting player ("" = current user).
    bool call(std::string_view path, json body, const std::string& user, CallbackPtr cb,
              std::chrono::milliseconds extra_wait = std::chrono::milliseconds(0)) {
        {
            std::lock_guard lock(mutex);
            // Without keys nothing can be signed, so no call is accepted before initialize().
            if (api_key.empty()) return false;
            if (address_pending_locked()) {
                // The acting player as of now, not as of when the address comes.
                const std::string& actor = !user.empty() ? user : !current_user.empty() ? current_user : last_signed_in;
                // The path is copied into a string, since a string_view does not keep its text
                // alive until the call is sent. By then the caller has already been told true, so
                // a failure to send has to arrive through the callback.
                waiting.push_back([this, path = std::string(path), body = std::move(body), actor, cb, extra_wait]() mutable {
                    if (!send(path, std::move(body), actor, cb, extra_wait))
                        deliver(cb, BackendError{0, 0, "no backend to reach"});
                });
                start_finder_locked();
                // True means the call was accepted; the request itself goes out later.
                return true;
            }
        }
        // Reached only after the lock above is released, because send() takes it again.
        return send(path, std::move(body), user, std::move(cb), extra_wait);
    }

    // Builds the request in a fixed order: host, key and time-out, then voucher and session, then
    // the body, and last the signature, which depends on the parts before it.
    bool send(std::string_view path, json body, const std::string& user, CallbackPtr cb,
              std::chrono::milliseconds extra_wait) {
        TransportRequest req;
        std::string secret;
        {
            std::lock_guard lock(mutex);
            if (api_key.empty() || !split_address(address, req.host, req.port)) return false;
            // Copied so that the signing function can run again later, for a resend, without the
            // mutex.
            secret = secret_key;
            req.headers.emplace_back(protocol::kHeaderApiKey, api_key);
            // A call the server may hold open gets that time on top. With the default of 30
            // seconds and a queue wait of 10000 ms, the request may take 40 seconds.
            req.timeout = std::chrono::seconds(timeout_seconds) + extra_wait;
        }
        std::string voucher;
        // Only a merge can use a voucher. The token is taken and erased under one lock, so two
        // merges into the same collection cannot both send it.
        if (path == route::kStorageMerge) {
            std::lock_guard lock(mutex);
            if (const auto v = vouchers.find(text(body, f::kCollection)); v != vouchers.end()) {
                voucher = std::move(v->second);
                vouchers.erase(v);
            }
        }
        // A vouched write into another player's record is made by the local player.
        const std::string actor = acting_user(voucher.empty() ? user : std::string());
        std::string session;
        {
            std::lock_guard lock(mutex);
            // A player without a stored token still gets the call sent. The session header is then
            // left out and the signature is made with an empty session.
            if (const auto it = sessions.find(actor); it != sessions.end()) session = it->second;
        }
        if (!session.empty()) req.headers.emplace_back(protocol::kHeaderSession, session);
        if (!voucher.empty()) req.headers.emplace_back(protocol::kHeaderVouch, voucher);
        req.target = std::string(path);
        // A text with broken bytes (a name typed or kept that way) cannot be
        // written as JSON: the call fails as the server would refuse it, unsent.
        try {
            req.body = body.dump();
        } catch (const json::type_error&) {
            deliver(cb, BackendError{0, static_cast<int>(protocol::ErrorCode::InvalidParameters),
                                     "a text in the request is not valid UTF-8"});
            // True, because the failure is already on its way through the callback. False would
            // tell the caller that no callback will come.
            return true;
        }
        // The transport signs a resend anew: the server takes each nonce once, and
        // the first send may have reached it.
        req.sign = [secret, session](TransportRequest& r) {
            const std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                         std::chrono::system_clock::now().time_since_epoch())
                                                         .count());
            const std::string nonce = protocol::new_request_nonce();
            r.set_header(protocol::kHeaderTimestamp, stamp);
            r.set_header(protocol::kHeaderNonce, nonce);
            // The signature covers the target, stamp, nonce, session and body, so changing one of
            // these after signing would make it no longer match.
            r.set_header(protocol::kHeaderSignature,
                         protocol::request_signature(secret, {r.method, r.target, stamp, nonce, session, r.body}));
        };
        // The first signature is made here, once the target and body are complete. The function
        // stays in the request for resends.
        req.sign(req);
        // Copied, because the reply comes after the caller's path text may be gone.
        const std::string route_name(path);
        transport.send(std::move(req), [this, cb, actor, route_name](TransportReply reply) {
            on_reply(cb, actor, route_name, std::move(reply));
        });
        return true;
    }

    // Ends in exactly one deliver(): no reply at all, success, or an error the server reported.
    void on_reply(const CallbackPtr& cb, const std::string& actor, const std::string& route_name, TransportReply reply) {
        // Status 0 means that no reply came. Both codes stay 0, which is how a caller tells a lost
        // connection from a refusal.
        if (reply.status == 0) {
            if (debug) spdlog::info("backend: {} failed: {}", route_name, reply.error);
            return deliver(cb, BackendError{0, 0, reply.error});
        }
        // Stored under the player whose session went out with the request. This comes before the
        // result is judged, so a token that arrives with a refused call is kept too.
        if (const std::string* renewed = reply.header(protocol::kHeaderRenewedSession))
            keep_session(actor, *renewed, false);
        // With exceptions turned off, broken JSON gives a discarded value. That is not an object,
        // so it ends in the error branch below.
        const json j = json::parse(reply.body, nullptr, false);
        if (debug) spdlog::info("backend: {} -> {}", route_name, reply.status);
        if (reply.status == 200 && j.is_object() && j.value(f::kOk, false)) {
            // Replies that start a session carry the account name and its token.
            if (j.contains(f::kSession))
                keep_session(text(j, f::kName), text(j, f::kSession), route_name != route::kUserCreate);
            // Delivered after the session is stored, so the callback can already make calls as
            // this player.
            return deliver(cb, parse_response(j, reply.body));
        }
        // The default for a body that is not a JSON object. An HTML page with status 502, for
        // example, is reported as 502 with InternalError and "unreadable reply".
        BackendError e{reply.status, static_cast<int>(protocol::ErrorCode::InternalError), "unreadable reply"};
        if (j.is_object()) {
            e.app_error_code = static_cast<int>(integer(j, f::kCode));
            e.message = text(j, f::kMessage);
        }
        deliver(cb, std::move(e));
    }
};

// The queue is kept by reference, so it must outlive the client.
Client::Client(engine::MainThreadQueue& main_thread) : impl_(std::make_unique<Impl>(main_thread)) {}

// The alive flag falls before impl_ is destroyed, so callbacks already posted to the main thread
// do nothing when their turn comes.
Client::~Client() {
    *impl_->alive = false;
    if (g_client == this) g_client = nullptr;
}

bool Client::initialize(const std::string& api_key, const std::string& secret_key) {
    // Both keys are checked before either is stored, so a refused pair leaves the earlier keys in
    // place.
    if (!is_hex64(api_key) || !is_hex64(secret_key)) return false;
    std::lock_guard lock(impl_->mutex);
    impl_->api_key = api_key;
    impl_->secret_key = secret_key;
    return true;
}

// Stops at the first step if the keys are not valid, leaving the time-out and address untouched.
bool Client::initialize(const engine::Settings& settings) {
    if (!initialize(settings.get_text("app.apiKey"), settings.get_text("app.secretKey"))) return false;
    set_timeout_seconds(static_cast<int>(settings.get_int("backend.clientTimeoutSeconds", 30)));
    // An empty setting is not passed on, so an address set earlier stays as it is.
    if (const std::string address = settings.get_text("backend.address"); !address.empty()) set_address(address);
    return true;
}

bool Client::initialized() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->api_key.empty();
}

// With a non-empty address, new calls go out at once, even during a search. Calls already waiting
// are sent when the finder ends.
void Client::set_address(const std::string& address) {
    std::lock_guard lock(impl_->mutex);
    impl_->address = address;
}
// The source is not run here. The first call or address_if_known() that finds no address starts
// it, on the finder's thread, so it must be able to run off the main thread.
void Client::set_address_on_demand(std::function<std::string()> source) {
    std::lock_guard lock(impl_->mutex);
    impl_->address_on_demand = std::move(source);
}
std::string Client::address() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->address;
}
// Never waits for the search: it starts it if needed and returns nothing until an answer is there,
// so the caller can ask again later. A present but empty result means that no address is known and
// none is being looked for.
std::optional<std::string> Client::address_if_known() {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->address_pending_locked()) return impl_->address;
    impl_->start_finder_locked();
    return std::nullopt;
}
void Client::set_timeout_seconds(int seconds) {
    std::lock_guard lock(impl_->mutex);
    // Zero and negative values fall back to 30 seconds.
    impl_->timeout_seconds = seconds > 0 ? seconds : 30;
}
void Client::enable_debug_log(bool on) { impl_->debug = on; }

// An empty name hands the role back to the last player signed in.
void Client::set_current_user(const std::string& user) {
    std::lock_guard lock(impl_->mutex);
    impl_->current_user = user;
}
// May return the last player signed in, even if set_current_user() was never called.
std::string Client::current_user() const { return impl_->acting_user(""); }
bool Client::has_session(const std::string& user) const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions.count(user) > 0;
}
std::string Client::session_token(const std::string& user) const {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->sessions.find(user);
    return it == impl_->sessions.end() ? std::string() : it->second;
}
// Forgets the player on this device only; no request is sent. The file is saved at once, because
// otherwise the token would return with the next set_session_file().
void Client::sign_out(const std::string& user) {
    std::lock_guard lock(impl_->mutex);
    impl_->sessions.erase(user);
    if (impl_->current_user == user) impl_->current_user.clear();
    if (impl_->last_signed_in == user) impl_->last_signed_in.clear();
    impl_->save_sessions_locked();
}
// Reads the stored tokens and makes this the file for later saves. The path is kept even when the
// file does not exist yet or cannot be parsed. A stored token replaces one in memory for the same
// player. Nobody becomes the acting player through loading.
void Client::set_session_file(const std::string& path) {
    std::lock_guard lock(impl_->mutex);
    impl_->session_file = path;
    std::ifstream in(path);
    if (!in) return;
    const json j = json::parse(in, nullptr, false);
    if (!j.is_object()) return;
    for (auto it = j.begin(); it != j.end(); ++it)
        if (it.value().is_string()) impl_->sessions[it.key()] = it.value().get<std::string>();
}
// A second token for the same collection replaces one not yet used. The next merge into that
// collection uses it up.
void Client::set_vouch(const std::string& collection, const std::string& token) {
    std::lock_guard lock(impl_->mutex);
    impl_->vouchers[collection] = token;
}

Client* Client::global() { return g_client; }
void Client::set_global(Client* client) { g_client = client; }

// ---- Services ----------------------------------------------------------------

bool UserService::authenticateUser(const std::string& name, const std::string& password, CallbackPtr cb) {
    // A name of spaces is refused, while a password is refused only when empty, since spaces can
    // be part of it.
    if (blank(name) || password.empty()) return false;
    return client_.impl().call(route::kUserAuthenticate, {{f::kName, name}, {f::kPassword, password}}, name, cb);
}
bool UserService::createUser(const std::string& name, const std::string& password, const std::string& email,
                             CallbackPtr cb) {
    // On success the new account's token is stored, but a player who is already signed in stays
    // the acting one.
    if (blank(name) || password.empty() || blank(email)) return false;
    return client_.impl().call(route::kUserCreate, {{f::kName, name}, {f::kPassword, password}, {f::kEmail, email}},
                               name, cb);
}
bool UserService::fetchUser(const std::string& name, CallbackPtr cb) {
    // Sent as the current user, not as the player looked up, who may have no session here.
    if (blank(name)) return false;
    return client_.impl().call(route::kUserFetch, {{f::kName, name}}, "", cb);
}
bool UserService::replaceUserPassword(const std::string& name, const std::string& old_password,
                                      const std::string& new_password, CallbackPtr cb) {
    // Needs the old password as well as the session, if one is held. The call acts for the named
    // player, whoever is current.
    if (blank(name) || old_password.empty() || new_password.empty()) return false;
    return client_.impl().call(route::kUserReplacePassword,
                               {{f::kName, name}, {f::kOldPassword, old_password}, {f::kNewPassword, new_password}},
                               name, cb);
}
bool UserService::resetUserPassword(const std::string& name, CallbackPtr cb) {
    if (blank(name)) return false;
    return client_.impl().call(route::kUserResetPassword, {{f::kName, name}}, "", cb);
}
bool UserService::renewSession(const std::string& name, CallbackPtr cb) {
    // The body is empty: the session header says who is asking. on_reply() stores the new token.
    if (blank(name)) return false;
    return client_.impl().call(route::kSessionRenew, json::object(), name, cb);
}

bool UserService::signOutEverywhere(const std::string& name, CallbackPtr cb) {
    // Without a stored token there is no session to present, so nothing is sent.
    if (blank(name) || !client_.has_session(name)) return false;
    const bool sent = client_.impl().call(route::kSessionEndAll, json::object(), name, cb);
    if (sent) client_.sign_out(name);
    return sent;
}

bool StorageService::insertDocument(const std::string& database, const std::string& collection,
                                    const std::string& json_object, CallbackPtr cb) {
    // Parsed without exceptions and sent as nested JSON, not as a quoted string. Broken text and
    // values such as [1] are not objects and make the call return false.
    json doc = json::parse(json_object, nullptr, false);
    if (blank(database) || blank(collection) || !doc.is_object()) return false;
    // The collection also names the acting player, so the record is written with that player's
    // session when this device holds one.
    return client_.impl().call(route::kStorageInsert,
                               {{f::kDatabase, database}, {f::kCollection, collection}, {f::kDocument, std::move(doc)}},
                               collection, cb);
}
bool StorageService::findDocuments(const std::string& database, const std::string& collection, const std::string& key,
                                   const std::string& value, CallbackPtr cb) {
    // The value may be empty; only the key to search by is required.
    if (blank(database) || blank(collection) || key.empty()) return false;
    return client_.impl().call(
        route::kStorageFind,
        {{f::kDatabase, database}, {f::kCollection, collection}, {f::kKey, key}, {f::kValue, value}}, collection, cb);
}
bool StorageService::mergeDocumentKeys(const std::string& database, const std::string& collection,
                                       const std::string& document_id, const std::string& keys_json, CallbackPtr cb) {
    json keys = json::parse(keys_json, nullptr, false);
    if (blank(database) || blank(collection) || document_id.empty() || !keys.is_object()) return false;
    // If set_vouch() left a token for this collection, send() uses it and the local player acts
    // instead of the collection's owner.
    return client_.impl().call(route::kStorageMerge,
                               {{f::kDatabase, database},
                                {f::kCollection, collection},
                                {f::kId, document_id},
                                {f::kKeys, std::move(keys)}},
                               collection, cb);
}
bool StorageService::mergeDocumentKeys(const std::string& database, const std::string& collection,
                                       const std::string& document_id, const std::map<std::string, long long>& keys,
                                       CallbackPtr cb) {
    // Goes through JSON text so that the same checks apply. A map with wins at 3 becomes
    // {"wins":3}, and an empty map becomes {}, which passes as an object.
    return mergeDocumentKeys(database, collection, document_id, json(keys).dump(), std::move(cb));
}

bool ScoreBoardService::saveScore(const std::string& game, const std::string& user, double value, CallbackPtr cb) {
    if (blank(game) || blank(user)) return false;
    // Sent with the session of the player whose score it is, not the current user's.
    return client_.impl().call(route::kScoreSave, {{f::kGame, game}, {f::kUser, user}, {f::kValue, value}}, user, cb);
}
bool ScoreBoardService::getLastScore(const std::string& game, const std::string& user, CallbackPtr cb) {
    if (blank(game) || blank(user)) return false;
    return client_.impl().call(route::kScoreLast, {{f::kGame, game}, {f::kUser, user}}, user, cb);
}
bool ScoreBoardService::getTopRankersByDate(const std::string& game, std::int64_t start, std::int64_t end, int max,
                                            CallbackPtr cb) {
    if (blank(game)) return false;
    // No player is named, so the current user acts. The dates and the maximum are passed on
    // unchecked.
    return client_.impl().call(route::kScoreTopByDate,
                               {{f::kGame, game}, {f::kStart, start}, {f::kEnd, end}, {f::kMax, max}}, "", cb);
}
bool ScoreBoardService::getTopRankersInGroup(const std::string& game, const std::string& user,
                                             const std::string& owner, const std::string& group, CallbackPtr cb) {
    if (blank(game) || blank(user) || blank(owner) || blank(group)) return false;
    return client_.impl().call(route::kScoreTopInGroup,
                               {{f::kGame, game}, {f::kUser, user}, {f::kOwner, owner}, {f::kGroup, group}}, user, cb);
}

bool BuddyService::sendBuddyRequest(const std::string& user, const std::string& buddy, const std::string& message,
                                    CallbackPtr cb) {
    if (blank(user) || blank(buddy)) return false;
    // The sender acts here, and in acceptBuddyRequest() it is the player who accepts. In both,
    // that is the first argument.
    return client_.impl().call(route::kBuddyRequest, {{f::kUser, user}, {f::kBuddy, buddy}, {f::kMessage, message}},
                               user, cb);
}
bool BuddyService::acceptBuddyRequest(const std::string& user, const std::string& buddy, CallbackPtr cb) {
    if (blank(user) || blank(buddy)) return false;
    return client_.impl().call(route::kBuddyAccept, {{f::kUser, user}, {f::kBuddy, buddy}}, user, cb);
}
bool BuddyService::createGroup(const std::string& owner, const std::string& group, CallbackPtr cb) {
    if (blank(owner) || blank(group)) return false;
    return client_.impl().call(route::kGroupCreate, {{f::kOwner, owner}, {f::kGroup, group}}, owner, cb);
}
bool BuddyService::addBuddiesToGroup(const std::string& owner, const std::string& group,
                                     const std::vector<std::string>& names, CallbackPtr cb) {
    // An empty list is refused here, but single names in it are not checked.
    if (blank(owner) || blank(group) || names.empty()) return false;
    return client_.impl().call(route::kGroupAdd, {{f::kOwner, owner}, {f::kGroup, group}, {f::kNames, names}}, owner,
                               cb);
}
bool BuddyService::getGroups(const std::string& user, CallbackPtr cb) {
    if (blank(user)) return false;
    return client_.impl().call(route::kGroupList, {{f::kUser, user}}, user, cb);
}

bool QueueService::createPullQueue(const std::string& name, const std::string& description, CallbackPtr cb) {
    if (blank(name)) return false;
    return client_.impl().call(route::kQueueCreate, {{f::kName, name}, {f::kDescription, description}}, "", cb);
}
bool QueueService::createPullQueue(const std::string& name, const std::string& description, const std::string& reader,
                                   CallbackPtr cb) {
    if (blank(name)) return false;
    // Uses the same route as the overload above, and sends the reader field even when it is empty.
    return client_.impl().call(route::kQueueCreate,
                               {{f::kName, name}, {f::kDescription, description}, {f::kReader, reader}}, "", cb);
}
bool QueueService::sendQueueMessage(const std::string& name, const std::string& payload, std::int64_t expiry_ms,
                                    CallbackPtr cb) {
    // A message needs a lifetime above zero. The body does not name the sender; the request acts
    // for the current user.
    if (blank(name) || expiry_ms <= 0) return false;
    return client_.impl().call(route::kQueueSend, {{f::kName, name}, {f::kPayload, payload}, {f::kExpiry, expiry_ms}},
                               "", cb);
}
bool QueueService::receiveQueueMessage(const std::string& name, std::int64_t timeout_ms, CallbackPtr cb) {
    // Zero is allowed and adds no waiting time.
    if (blank(name) || timeout_ms < 0) return false;
    // The wait goes out twice: in the body for the server, and as extra time for the transport,
    // which could otherwise give up before the server answers.
    return client_.impl().call(route::kQueueReceive, {{f::kName, name}, {f::kTimeout, timeout_ms}}, "", cb,
                               std::chrono::milliseconds(timeout_ms));
}

bool TimerService::createOrUpdateTimer(const std::string& name, std::int64_t seconds, CallbackPtr cb) {
    if (blank(name) || seconds <= 0) return false;
    // A player's timer is named by the player's name followed by "timer": it is
    // written with that player's session when the device holds one (right after
    // a sign-up, the new account's), else with the current user's.
    std::string owner;
    constexpr std::string_view suffix = "timer";
    // The name must be longer than the suffix, so "timer" alone gives no player. For "rosatimer"
    // the last five characters match and the prefix is "rosa".
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        const std::string prefix = name.substr(0, name.size() - suffix.size());
        if (client_.has_session(prefix)) owner = prefix;
    }
    return client_.impl().call(route::kTimerSet, {{f::kName, name}, {f::kSeconds, seconds}}, owner, cb);
}
bool TimerService::beginTimer(const std::string& name, const std::string& user, CallbackPtr cb) {
    if (blank(name) || blank(user)) return false;
    // Unlike createOrUpdateTimer(), this takes the player as an argument, so the timer's name is
    // not examined.
    return client_.impl().call(route::kTimerBegin, {{f::kName, name}, {f::kUser, user}}, user, cb);
}
bool TimerService::queryTimer(const std::string& name, const std::string& user, CallbackPtr cb) {
    if (blank(name) || blank(user)) return false;
    return client_.impl().call(route::kTimerQuery, {{f::kName, name}, {f::kUser, user}}, user, cb);
}

bool PushService::registerDeviceToken(const std::string& user, const std::string& device_token,
                                      const std::string& device_type, CallbackPtr cb) {
    if (blank(user) || blank(device_token) || blank(device_type)) return false;
    // Sent as the player the device is registered for, even if another one is current.
    return client_.impl().call(route::kPushRegister,
                               {{f::kUser, user}, {f::kDeviceToken, device_token}, {f::kDeviceType, device_type}}, user,
                               cb);
}
bool PushService::pushToUser(const std::string& user, const std::string& text, CallbackPtr cb) {
    if (blank(user) || text.empty()) return false;
    // The user here is the receiver, so the call names no acting player and goes out as the
    // current user.
    return client_.impl().call(route::kPushSend, {{f::kUser, user}, {f::kText, text}}, "", cb);
}
bool PushService::pollDeviceMessages(const std::string& device_token, CallbackPtr cb) {
    if (blank(device_token)) return false;
    // The device token identifies the receiver, so the body holds no player name.
    return client_.impl().call(route::kPushPoll, {{f::kDeviceToken, device_token}}, "", cb);
}

bool SocialService::linkSocialAccount(const std::string& social_user_id, const std::string& access_token,
                                      CallbackPtr cb) {
    if (blank(social_user_id) || blank(access_token)) return false;
    // The body holds only the social id and its access token. The game account comes from the
    // current user's session.
    return client_.impl().call(route::kSocialLink, {{f::kSocialId, social_user_id}, {f::kAccessToken, access_token}},
                               "", cb);
}

}  // namespace backend
