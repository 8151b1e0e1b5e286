#include "server/backend/service.h"

#include "protocol/backend_protocol.h"
#include "protocol/session_token.h"
#include "server/backend/once_memory.h"
#include "server/backend/request_fields.h"
#include "server/backend/service_context.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdlib>
#include <vector>

namespace backend {

using protocol::ErrorCode;

namespace {

bool constant_time_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

struct BackendService::Impl {
    ServiceContext ctx;
    OnceMemory replays;  // while the store cannot remember nonces
    RouteTable routes;
    std::vector<std::unique_ptr<RouteGroup>> groups;

    Impl(ServiceConfig config, std::shared_ptr<Store> store)
        : ctx(std::move(config), std::move(store)),
          replays(ctx.config().max_remembered_nonces) {
        for (auto* make : {user_routes, password_reset_routes, storage_routes, scoreboard_routes, buddy_group_routes,
                           queue_routes, timer_routes, push_routes})
            groups.push_back(make(ctx, routes));
        routes.calls[protocol::route::kHealth] = [this](const CallPtr& call) {
            call->reply({{"openWaits", ctx.waiters().open_waits()}});
        };
    }

    // The route groups' work still queued finishes before they go.
    ~Impl() { ctx.shut_down(); }

    // The app's key pair: key, fresh timestamp, nonce and signature over the
    // request; a nonce seen before within the timestamp window is a replay.
    bool signed_by_app(const HttpRequest& req) {
        const auto& config = ctx.config();
        const std::string& key = req.header(protocol::kHeaderApiKey);
        const std::string& ts = req.header(protocol::kHeaderTimestamp);
        const std::string& nonce = req.header(protocol::kHeaderNonce);
        const std::string& sig = req.header(protocol::kHeaderSignature);
        if (config.api_key.empty() || !constant_time_equal(key, config.api_key) || ts.empty() || ts.size() > 12 ||
            sig.size() != 64 || !protocol::plausible_nonce(nonce))
            return false;
        char* end = nullptr;
        const long long stamp = std::strtoll(ts.c_str(), &end, 10);
        if (!end || *end != '\0') return false;
        const auto now = now_s();
        if (std::llabs(stamp - now) > config.clock_skew_seconds) return false;
        const std::string expected = protocol::request_signature(
            config.secret_key, {req.method, req.target, ts, nonce, req.header(protocol::kHeaderSession), req.body});
        if (!constant_time_equal(sig, expected)) return false;
        return fresh_nonce(stamp, nonce, now);
    }

    // A nonce is remembered in the store, so a request replayed to another
    // process on the store, or after a restart, is refused as well. While the
    // store cannot take it (say its disk is full) this process remembers it
    // alone, and reads go on.
    bool fresh_nonce(std::int64_t stamp, const std::string& nonce, std::int64_t now) {
        const std::string id = "nonce:" + nonce;
        const std::int64_t expires_at = stamp + ctx.config().clock_skew_seconds + 1;
        try {
            return ctx.store().limits().take_once(id, expires_at, now);
        } catch (const StoreError& e) {
            auto last = last_nonce_fault_.load();
            if (now - last >= 10 && last_nonce_fault_.compare_exchange_strong(last, now))
                spdlog::error("backend: nonces are remembered by this process alone for now: {}", e.what());
            return replays.take(id, expires_at, now);
        }
    }
    std::atomic<std::int64_t> last_nonce_fault_{0};

    // A bad, expired or ended session counts as none: open reads still work,
    // and every call that needs a player is refused with this reason.
    void check_session(Call& call) {
        const std::string& token = call.req.header(protocol::kHeaderSession);
        if (token.empty()) return;
        const auto& config = ctx.config();
        call.session = protocol::verify_session_token(token, config.session_key, now_s());
        if (call.session && call.session->user.find(':') != std::string::npos) call.session.reset();
        if (call.session) {
            // Ended by a password change or reset, or by signing out everywhere.
            const auto generation = ctx.session_generation(call.session->user);
            if (!generation || call.session->generation < *generation) call.session.reset();
        }
        if (!call.session) call.session_problem = "the session is invalid, has expired or has ended; sign in again";
        // Past half its life, a session is renewed with every reply.
        if (call.session && call.session->expires_at - now_s() < config.session_seconds / 2) {
            json ignored;
            call.renewed_session = ctx.issue_session(call.session->user, call.session->generation, ignored);
        }
    }

    void run(const Route& route, const CallPtr& call) {
        try {
            route(call);
        } catch (const Refusal& r) {
            call->fail(r.code, r.message);
        } catch (const std::exception& e) {
            spdlog::error("backend: {} failed: {}", call->path, e.what());
            call->fail(ErrorCode::InternalError);
        }
    }

    void dispatch(const CallPtr& call) {
        const auto& req = call->req;
        const auto q = req.target.find('?');
        call->path = req.target.substr(0, q);
        if (q != std::string::npos) call->query = req.target.substr(q + 1);

        if (const auto page = routes.pages.find(call->path); page != routes.pages.end()) return run(page->second, call);
        const auto route = routes.calls.find(call->path);
        if (route == routes.calls.end()) return call->fail(ErrorCode::RouteNotFound);
        if (req.method != "POST") return call->fail(ErrorCode::InvalidParameters, "use POST");
        if (!signed_by_app(req)) {
            // Nothing useful comes on this connection: it does not stay open.
            call->close_after_reply = true;
            return call->fail(ErrorCode::NotAuthorized, "bad key, signature, timestamp or nonce");
        }

        // Deeper documents are refused before anything parses or serialises them.
        if (json_nesting(req.body) > ctx.config().max_json_depth)
            return call->fail(ErrorCode::InvalidParameters, "the body is nested too deeply");
        call->body = json::parse(req.body, nullptr, false);
        if (call->body.is_discarded() || !call->body.is_object())
            return call->fail(ErrorCode::InvalidParameters, "the body must be a JSON object");
        check_session(*call);
        run(route->second, call);
    }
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

void BackendService::set_public_url(std::string url) { impl_->ctx.set_public_url(std::move(url)); }

}  // namespace backend
