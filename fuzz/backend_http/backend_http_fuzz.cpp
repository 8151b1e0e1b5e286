// Requests to the cloud backend as bytes off the wire: read by the HTTP front's
// own parser under its limits, then handled by the service on a real store, as
// a connection does, pipelined requests included. Every request gets exactly
// one reply, and every JSON reply is a JSON object that says whether it
// succeeded.
//
// The first byte chooses what the harness adds, so the fuzzer gets past the
// edge checks as a genuine client would:
//   1  sign the request with the app's key pair (fresh timestamp)
//   2  send the session of the signed-in player "fuzzer"
//   4  send the session of the other player "other" instead
//   8  set Content-Length to the bytes after the header (a body of any size)
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "fuzz/fuzz_support.h"
#include "protocol/backend_protocol.h"
#include "server/backend/http_server.h"
#include "server/backend/password_hasher.h"
#include "server/backend/service.h"
#include "server/backend/service_config.h"
#include "server/backend/sqlite_store.h"

namespace {

using nlohmann::json;

const std::string kApiKey(64, 'a');
const std::string kSecretKey(64, 'b');

std::string now_text() {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Signs as the game's client does (after any session header is set: the signature covers it).
void sign(backend::HttpRequest& req) {
    const std::string ts = now_text();
    const std::string nonce = protocol::new_request_nonce();
    req.headers["x-padlark-api-key"] = kApiKey;
    req.headers["x-padlark-timestamp"] = ts;
    req.headers["x-padlark-nonce"] = nonce;
    const std::string session = req.header("x-padlark-session");
    req.headers["x-padlark-signature"] =
        protocol::request_signature(kSecretKey, {req.method, req.target, ts, nonce, session, req.body});
}

// Hands one request to the service and waits for its one reply.
backend::HttpResponse call(backend::BackendService& service, backend::HttpRequest req) {
    struct Slot {
        std::mutex mutex;
        std::condition_variable cv;
        int replies = 0;
        backend::HttpResponse response;
    };
    auto slot = std::make_shared<Slot>();
    service.handle(std::move(req), [slot](backend::HttpResponse r) {
        std::lock_guard lock(slot->mutex);
        if (++slot->replies == 1) slot->response = std::move(r);
        slot->cv.notify_all();
    });
    std::unique_lock lock(slot->mutex);
    if (!slot->cv.wait_for(lock, std::chrono::seconds(20), [&] { return slot->replies > 0; }))
        fuzz::fail("a request got no reply");
    return slot->response;
}

void check_reply(const backend::HttpResponse& r, const std::string& what) {
    fuzz::check(r.status >= 200 && r.status < 600, "a reply has an HTTP status: " + what);
    if (r.content_type != "application/json") return;
    const json j = json::parse(r.body, nullptr, false);
    fuzz::check(j.is_object() && j.contains("ok") && j["ok"].is_boolean(), "a JSON reply says ok or not: " + r.body);
    if (!j["ok"].get<bool>()) fuzz::check(j.contains("code") && j["code"].is_number_integer(), "a failure has a code: " + r.body);
}

// The service on a fresh store, with two players signed up. Made anew every
// few thousand inputs so the store stays small.
struct Backend {
    std::shared_ptr<backend::Store> store;
    std::unique_ptr<backend::BackendService> service;
    std::string fuzzer_session, other_session;

    Backend() {
        const auto dir = fuzz::fresh_dir("backend");
        backend::ServiceConfig c;
        c.api_key = kApiKey;
        c.secret_key = kSecretKey;
        c.session_key = "fuzz-session-key-0123456789abcdef";
        c.hash_cost = backend::minimum_hash_cost();
        c.hash_threads = 1;
        c.queue_max_wait_ms = 20;
        c.public_url = "http://127.0.0.1:1";
        c.mail.outbox_dir = (dir / "outbox").string();
        std::string error;
        backend::SqliteStoreOptions so;
        so.path = (dir / "store.sqlite").string();
        store = backend::open_sqlite_store(so, error);
        if (!store) fuzz::fail("cannot open the store: " + error);
        service = std::make_unique<backend::BackendService>(c, store);
        fuzzer_session = sign_up("fuzzer");
        other_session = sign_up("other");
    }
    ~Backend() {
        service.reset();
        store->close();
    }

    std::string sign_up(const std::string& name) {
        backend::HttpRequest req;
        req.method = "POST";
        req.target = std::string(protocol::route::kUserCreate);
        req.body = json{{"name", name}, {"password", "secret-" + name}, {"email", name + "@example.org"}}.dump();
        req.remote_address = "127.0.0.1";
        sign(req);
        const auto r = call(*service, std::move(req));
        const json j = json::parse(r.body, nullptr, false);
        if (!j.is_object() || !j.value("ok", false) || !j.contains("session")) fuzz::fail("sign-up failed: " + r.body);
        return j["session"].get<std::string>();
    }
};

std::unique_ptr<Backend> g_backend;
int g_inputs = 0;

// Sets Content-Length to the bytes after the header's blank line.
std::string with_length(std::string_view bytes) {
    const auto end = bytes.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::string(bytes);
    std::string head;
    std::size_t pos = 0;
    const std::string_view header = bytes.substr(0, end + 2);
    while (pos < header.size()) {
        auto eol = header.find("\r\n", pos);
        if (eol == std::string_view::npos) eol = header.size();
        const std::string_view line = header.substr(pos, eol - pos);
        std::string lower(line.substr(0, 15));
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower != "content-length:" && lower != "transfer-encodi") (head += line) += "\r\n";
        pos = eol + 2;
    }
    const std::string_view body = bytes.substr(end + 4);
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("FUZZ_LOG")) spdlog::set_level(spdlog::level::off);  // FUZZ_LOG=1 shows the log
    backend::set_password_hasher_program("");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 200 * 1024) return 0;
    if (!g_backend || ++g_inputs % 4000 == 0) {
        g_backend.reset();
        g_backend = std::make_unique<Backend>();
    }
    const unsigned flags = data[0];
    std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (flags & 8) bytes = with_length(bytes);

    backend::HttpServerOptions options;
    std::string_view rest = bytes;
    for (int pipelined = 0; pipelined < 8 && !rest.empty(); ++pipelined) {
        backend::ParsedRequest parsed = backend::parse_http_request(rest, options);
        if (parsed.outcome == backend::ParsedRequest::Outcome::incomplete) return 0;
        if (parsed.outcome == backend::ParsedRequest::Outcome::refused) {
            check_reply(parsed.refusal, "a refused request");
            fuzz::check(parsed.refusal.close, "a connection closes after a request it could not read");
            return 0;
        }
        fuzz::check(parsed.used > 0 && parsed.used <= rest.size(), "a request uses bytes it was given");
        rest.remove_prefix(parsed.used);
        backend::HttpRequest req = std::move(parsed.request);
        req.remote_address = "127.0.0.1";
        if (flags & 2) req.headers["x-padlark-session"] = g_backend->fuzzer_session;
        if (flags & 4) req.headers["x-padlark-session"] = g_backend->other_session;
        if (flags & 1) sign(req);
        const std::string what = req.method + " " + req.target;
        const backend::HttpResponse r = call(*g_backend->service, std::move(req));
        check_reply(r, what);
        if (r.close || !parsed.keep_alive) return 0;
    }
    return 0;
}
