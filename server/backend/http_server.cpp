// The only translation unit of the server that includes Beast.
#include <utility>

// Boost 1.74's coroutine frames pair a sized operator delete with their own
// operator new; g++ 12 wrongly reports that as a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "server/backend/http_server.h"

#include "protocol/backend_protocol.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Status and text both follow from the code. The reply asks for a close because, after a failed
// read, the start of the next request in the stream is unknown.
HttpResponse error_reply(protocol::ErrorCode code) {
    HttpResponse r;
    r.status = protocol::http_status_for(code);
    r.body = nlohmann::json{{"ok", false}, {"code", static_cast<int>(code)}, {"message", protocol::error_text(code)}}.dump();
    r.close = true;
    return r;
}

// The reply to a request that could not be read.
HttpResponse refusal_for(const beast::error_code& ec) {
    // Only an oversized body has a code of its own; other read failures, headers over the limit
    // included, are reported as invalid parameters.
    return error_reply(ec == http::error::body_limit ? protocol::ErrorCode::BodyTooLarge
                                                     : protocol::ErrorCode::InvalidParameters);
}

// Limits belong to one parser, so each new parser needs this call before it reads anything.
void limit(http::request_parser<http::string_body>& parser, const HttpServerOptions& options) {
    parser.body_limit(options.body_limit);
    parser.header_limit(kHttpHeaderLimit);
}

// The service's view of a request that was read whole; header names in lower case.
HttpRequest to_request(http::request<http::string_body>& req, const std::string& remote) {
    HttpRequest request;
    request.method = std::string(req.method_string());
    request.target = std::string(req.target());
    for (const auto& h : req) {
        std::string name(h.name_string());
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // emplace keeps the first value of a repeated header: "X-A: 1" followed by "x-a: 2" leaves
        // x-a as 1.
        request.headers.emplace(std::move(name), std::string(h.value()));
    }
    request.body = std::move(req.body());
    request.remote_address = remote;
    return request;
}

}  // namespace

// All threads run the one io_context, while each connection lives on its own strand. State shared
// between connections is therefore atomic or has its own mutex, and a stream is touched from
// outside only by posting to its executor.
struct HttpServer::Impl {
    HttpServerOptions options;
    RequestHandler handler;
    asio::io_context ioc;
    std::optional<tcp::acceptor> acceptor;
    std::vector<std::thread> threads;
    std::atomic<int> connections{0};
    std::mutex per_address_mutex;
    // Open connections by remote address; an entry is erased when its count falls to zero, so the
    // map does not grow with every address ever seen.
    std::unordered_map<std::string, int> per_address;
    // Kept-alive connections waiting for their next request, and since when.
    std::mutex idle_mutex;
    // Keyed by the raw pointer so that a session can find its own entry; the weak_ptr keeps the
    // map from prolonging a connection's life.
    std::unordered_map<beast::tcp_stream*, std::pair<std::weak_ptr<beast::tcp_stream>, std::chrono::steady_clock::time_point>> idle;

    // Multiplied out to avoid rounding: with 4096 allowed, 3072 open is not yet crowded (12288
    // against 12288), 3073 is.
    bool crowded() const { return connections.load() * 4 > options.max_connections * 3; }

    // While crowded, closes the connections idle longer than the crowded idle
    // time, oldest first, so new clients find room; runs four times a second.
    asio::awaitable<void> idle_sweeper() {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        for (;;) {
            timer.expires_after(std::chrono::milliseconds(250));
            boost::system::error_code ec;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (ec || !acceptor || !acceptor->is_open()) co_return;
            if (!crowded()) continue;
            const auto limit = std::chrono::steady_clock::now() - std::chrono::seconds(options.crowded_idle_timeout_seconds);
            std::lock_guard lock(idle_mutex);
            for (auto it = idle.begin(); it != idle.end();) {
                if (it->second.second <= limit) {
                    // Posted because the stream may only be used on its own strand. The cancel
                    // makes the pending header read fail with operation_aborted, which ends the
                    // session; its own erase from the map then simply finds nothing.
                    if (auto s = it->second.first.lock()) asio::post(s->get_executor(), [s] { s->cancel(); });
                    it = idle.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
    // Responders hold this weakly: once the server stops, late replies are dropped
    // instead of touching a finished io_context.
    struct Liveness {
        // Responders take this shared and stop() takes it exclusively, so stop() waits for any
        // responder that is just posting its reply.
        std::shared_mutex mutex;
        bool alive = true;
    };
    std::shared_ptr<Liveness> liveness = std::make_shared<Liveness>();
    std::mutex sockets_mutex;
    // Lets stop() reach the open connections without owning them.
    std::vector<std::weak_ptr<beast::tcp_stream>> streams;

    Impl(HttpServerOptions o, RequestHandler h) : options(std::move(o)), handler(std::move(h)) {}

    asio::awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code ec;
            // A strand per socket keeps the handlers of one connection from running at the same
            // time on two threads.
            tcp::socket socket = co_await acceptor->async_accept(asio::make_strand(ioc),
                                                                 asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                if (ec == asio::error::operation_aborted || !acceptor->is_open()) co_return;
                continue;
            }
            if (connections.load() >= options.max_connections) {
                socket.close(ec);
                continue;
            }
            std::string remote;
            // If the peer is already gone its address cannot be read; remote stays empty and such
            // connections are counted together under the empty key.
            if (const auto ep = socket.remote_endpoint(ec); !ec) remote = ep.address().to_string();
            {
                std::lock_guard lock(per_address_mutex);
                int& n = per_address[remote];
                if (n >= options.max_connections_per_address) {
                    socket.close(ec);
                    continue;
                }
                // Counted here under the same lock as the check, so two accepts cannot both take
                // the last place; the session's Guard takes it back.
                ++n;
            }
            auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
            {
                std::lock_guard lock(sockets_mutex);
                // Expired entries are cleared only once the list has passed 1024, which spares a
                // small list the scan on each accept.
                if (streams.size() > 1024) {
                    std::erase_if(streams, [](const auto& w) { return w.expired(); });
                }
                streams.push_back(stream);
            }
            asio::co_spawn(stream->get_executor(), session(stream, std::move(remote)), asio::detached);
        }
    }

    // One connection: read a request, hand it over, wait for the reply, write it.
    asio::awaitable<void> session(std::shared_ptr<beast::tcp_stream> stream, std::string remote) {
        ++connections;
        // A destructor does the counting down, so each way out of the coroutine gives the places
        // back. It refers to the session's own copy of remote, which outlives it.
        struct Guard {
            Impl& m;
            const std::string& remote;
            ~Guard() {
                --m.connections;
                std::lock_guard lock(m.per_address_mutex);
                if (const auto it = m.per_address.find(remote); it != m.per_address.end() && --it->second <= 0)
                    m.per_address.erase(it);
            }
        } guard{*this, remote};

        // Kept across requests: bytes read beyond the end of one request are the start of the next
        // and must not be lost.
        beast::flat_buffer buffer;
        bool first = true;
        for (;;) {
            boost::system::error_code ec;
            http::request_parser<http::string_body> parser;
            limit(parser, options);
            // Waiting for the next request on a kept-alive connection may take the
            // idle time; once it has begun, the request must arrive within the
            // request time.
            const int idle_seconds = crowded() ? std::min(options.idle_timeout_seconds, options.crowded_idle_timeout_seconds)
                                               : options.idle_timeout_seconds;
            // With the defaults, a new connection has 10 seconds to send its first header, a
            // kept-alive one 75, or min(75, 5) = 5 while crowded. The choice is made when the wait
            // begins; the sweeper covers waits that began before the crowd.
            stream->expires_after(std::chrono::seconds(first ? options.request_timeout_seconds : idle_seconds));
            if (!first) {
                std::lock_guard lock(idle_mutex);
                idle[stream.get()] = {stream, std::chrono::steady_clock::now()};
            }
            co_await http::async_read_header(*stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            // Removed as soon as the header read ends, so the sweeper does not pick a connection
            // whose request is being worked on.
            if (!first) {
                std::lock_guard lock(idle_mutex);
                idle.erase(stream.get());
            }
            if (!ec) {
                // Replaces the deadline of the header wait; the rest of the request gets a full
                // request time of its own.
                stream->expires_after(std::chrono::seconds(options.request_timeout_seconds));
                co_await http::async_read(*stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            }
            first = false;
            HttpResponse response;
            bool keep_alive = false;
            // These errors mean the peer has left, the time ran out or the read was cancelled, so
            // nothing is sent. Other errors come from the request itself and get an error reply.
            if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
                ec == asio::error::connection_reset || ec == asio::error::eof) {
                break;
            } else if (ec) {
                response = refusal_for(ec);
            } else {
                auto& req = parser.get();
                keep_alive = req.keep_alive();
                HttpRequest request = to_request(req, remote);
                // The service may take as long as it needs; without this the read deadline would
                // still be running. A new one is set before the write.
                stream->expires_never();
                response = co_await handle(std::move(request));
            }

            http::response<http::string_body> res{static_cast<http::status>(response.status), 11};
            res.set(http::field::server, "padlark");
            res.set(http::field::content_type, response.content_type);
            res.set(http::field::cache_control, "no-store");
            // Applied after the defaults, and set() replaces: a route can override Cache-Control,
            // and of two entries with one name only the last is sent.
            for (const auto& [k, v] : response.headers) res.set(k, v);
            const bool close = response.close || !keep_alive;
            res.keep_alive(!close);
            res.body() = std::move(response.body);
            // Works out Content-Length from the body, so it has to follow the line that fills it.
            res.prepare_payload();
            stream->expires_after(std::chrono::seconds(options.request_timeout_seconds));
            co_await http::async_write(*stream, res, asio::redirect_error(asio::use_awaitable, ec));
            if (ec || close) break;
        }
        boost::system::error_code ignored;
        stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream->close();
    }

    // Hands the request to the service and waits, without holding a thread, for
    // the reply, which may come from any thread.
    asio::awaitable<HttpResponse> handle(HttpRequest request) {
        auto executor = co_await asio::this_coro::executor;
        // Never expires by itself; it serves as a signal, and cancelling it wakes the waiting
        // coroutine.
        auto timer = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
        auto slot = std::make_shared<std::optional<HttpResponse>>();
        auto live = liveness;
        auto once = std::make_shared<std::atomic<bool>>(false);
        handler(std::move(request), [timer, slot, executor, live, once](HttpResponse r) {
            // Only the first reply counts; a second call returns before it touches anything.
            if (once->exchange(true)) return;
            std::shared_lock lock(live->mutex);
            if (!live->alive) return;
            // Runs on the connection's strand, so slot and timer need no lock. It cannot slip in
            // between the check of the slot and the start of the wait below, so a reply given
            // before handler() returns still wakes the coroutine.
            asio::post(executor, [timer, slot, r = std::move(r)]() mutable {
                *slot = std::move(r);
                timer->cancel();
            });
        });
        boost::system::error_code ec;
        while (!*slot) {
            co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
            if (!*slot && ioc.stopped()) co_return error_reply(protocol::ErrorCode::InternalError);
        }
        co_return std::move(**slot);
    }
};

ParsedRequest parse_http_request(std::string_view bytes, const HttpServerOptions& options) {
    ParsedRequest out;
    http::request_parser<http::string_body> parser;
    limit(parser, options);
    // Lets one put() carry on from the header into the body instead of stopping after the header.
    parser.eager(true);
    beast::error_code ec;
    while (!parser.is_done() && out.used < bytes.size()) {
        const std::size_t n = parser.put(asio::buffer(bytes.data() + out.used, bytes.size() - out.used), ec);
        out.used += n;
        if (ec == http::error::need_more) return out;
        if (ec) break;
        // No progress and no error: without this the loop would spin on the same bytes.
        if (n == 0) return out;
    }
    if (ec) {
        out.outcome = ParsedRequest::Outcome::refused;
        out.refusal = refusal_for(ec);
        return out;
    }
    // The bytes ran out first, for example 4 body bytes after a Content-Length of 10; the outcome
    // stays incomplete, as it does for empty input.
    if (!parser.is_done()) return out;
    out.outcome = ParsedRequest::Outcome::complete;
    out.keep_alive = parser.get().keep_alive();
    out.request = to_request(parser.get(), {});
    return out;
}

HttpServer::HttpServer(HttpServerOptions options, RequestHandler handler)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(handler))) {}

HttpServer::~HttpServer() { stop(); }

unsigned short HttpServer::start(std::string& error) {
    auto& m = *impl_;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(m.options.address, ec);
    if (ec) {
        error = "bad listen address " + m.options.address;
        return 0;
    }
    const tcp::endpoint endpoint(address, m.options.port);
    m.acceptor.emplace(m.ioc);
    m.acceptor->open(endpoint.protocol(), ec);
    // Each step runs only if the ones before it succeeded, so ec still holds the first failure for
    // the message.
    if (!ec) m.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) m.acceptor->bind(endpoint, ec);
    if (!ec) m.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on " + m.options.address + ":" + std::to_string(m.options.port) + ": " + ec.message();
        m.acceptor.reset();
        return 0;
    }
    // Asked of the socket, since a configured port of 0 lets the system choose.
    const unsigned short port = m.acceptor->local_endpoint().port();
    // Both coroutines are queued before the threads start; run() returns at once on an io_context
    // without work.
    asio::co_spawn(m.ioc, m.accept_loop(), asio::detached);
    asio::co_spawn(m.ioc, m.idle_sweeper(), asio::detached);
    // hardware_concurrency() may return 0 when it cannot tell, hence at least one thread.
    int n = m.options.threads > 0 ? m.options.threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (int i = 0; i < n; ++i) m.threads.emplace_back([&m] { m.ioc.run(); });
    return port;
}

void HttpServer::stop() {
    auto& m = *impl_;
    // No threads means never started, failed to start or already stopped, so the destructor may
    // follow an explicit stop().
    if (m.threads.empty()) return;
    {
        // Comes first: once this lock has been held, no responder posts to the io_context any
        // more, however late it is called.
        std::unique_lock lock(m.liveness->mutex);
        m.liveness->alive = false;
    }
    asio::post(m.ioc, [&m] {
        boost::system::error_code ec;
        if (m.acceptor) m.acceptor->close(ec);
    });
    {
        std::lock_guard lock(m.sockets_mutex);
        for (auto& w : m.streams)
            if (auto s = w.lock()) asio::post(s->get_executor(), [s] { s->cancel(); s->close(); });
    }
    m.ioc.stop();
    // Must not be reached from one of these threads, which would then be joining itself.
    for (auto& t : m.threads) t.join();
    m.threads.clear();
}

}  // namespace backend
