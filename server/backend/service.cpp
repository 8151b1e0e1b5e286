#include "server/backend/service.h"

#include "protocol/backend_protocol.h"
#include "protocol/session_token.h"
#include "server/backend/service_context.h"

#include <sodium.h>
#include <spdlog/spdlog.h>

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
    RouteTable routes;
    std::vector<std::unique_ptr<RouteGroup>> groups;

    Impl(ServiceConfig config, std::shared_ptr<Store> store) : ctx(std::move(config), std::move(store)) {
        for (auto* make : {user_routes, password_reset_routes, storage_routes, scoreboard_routes, buddy_group_routes,
                           queue_routes, timer_routes, push_routes})
            groups.push_back(make(ctx, routes));
        routes.calls[protocol::route::kHealth] = [this](const CallPtr& call) {
            call->reply({{"openWaits", ctx.waiters().open_waits()}});
        };
    }

    // The route groups' work still queued finishes before they go.
    ~Impl() { ctx.shut_down(); }

    // The app's key pair: key, fresh timestamp and signature over the request.
    bool signed_by_app(const HttpRequest& req, const std::string& path) const {
        const auto& config = ctx.config();
        const std::string& key = req.header(protocol::kHeaderApiKey);
        const std::string& ts = req.header(protocol::kHeaderTimestamp);
        const std::string& sig = req.header(protocol::kHeaderSignature);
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

    // A bad or expired session counts as none: open reads still work, and
    // every call that needs a player is refused with this reason.
    void check_session(Call& call) const {
        const std::string& token = call.req.header(protocol::kHeaderSession);
        if (token.empty()) return;
        const auto& config = ctx.config();
        call.session = protocol::verify_session_token(token, config.session_key, now_s());
        if (call.session && call.session->user.find(':') != std::string::npos) call.session.reset();
        if (!call.session) call.session_problem = "the session is invalid or has expired; sign in again";
        // Past half its life, a session is renewed with every reply.
        if (call.session && call.session->expires_at - now_s() < config.session_seconds / 2) {
            json ignored;
            call.renewed_session = ctx.issue_session(call.session->user, ignored);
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
        if (!signed_by_app(req, call->path)) return call->fail(ErrorCode::NotAuthorized, "bad key, signature or timestamp");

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
