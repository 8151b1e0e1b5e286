// The only translation unit of the client that includes Beast.
#include <utility>

// Boost 1.74's coroutine frames pair a sized operator delete with their own
// operator new; g++ 12 wrongly reports that as a mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "platform/backend/http_transport.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <future>
#include <thread>

namespace backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Splits at the last colon, so "localhost:8080" gives "localhost" and "8080". An IPv6 host may
// stand in brackets: in "[::1]:8080" the bracket closes at index 4, the host is the three
// characters from index 1, and the port starts after index 5. On false, `host` and `port` may
// already have been overwritten.
bool split_address(const std::string& address, std::string& host, std::string& port) {
    if (address.empty()) return false;
    std::size_t colon;
    if (address.front() == '[') {
        const auto close = address.find(']');
        if (close == std::string::npos || close + 1 >= address.size() || address[close + 1] != ':') return false;
        host = address.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = address.rfind(':');
        if (colon == std::string::npos || colon == 0) return false;
        host = address.substr(0, colon);
    }
    port = address.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

struct HttpTransport::Impl {
    asio::io_context ioc;
    // Keeps `ioc.run()` from returning while no request is pending, which would end the I/O
    // thread.
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(ioc);
    // Idle kept-alive connections per "host:port", used only on the I/O thread.
    std::map<std::string, std::vector<std::unique_ptr<beast::tcp_stream>>> idle;
    // Declared last so that the context, guard and pool exist before the thread starts running.
    std::thread thread;

    Impl() : thread([this] { ioc.run(); }) {}

    // Takes its arguments by value because the coroutine frame outlives the handler that spawns
    // it.
    asio::awaitable<void> run(TransportRequest req, std::function<void(TransportReply)> done) {
        const std::string key = req.host + ":" + req.port;
        TransportReply reply;
        for (int attempt = 0; attempt < 2; ++attempt) {
            std::unique_ptr<beast::tcp_stream> stream;
            bool reused = false;
            auto& pool = idle[key];
            if (!pool.empty()) {
                // Takes the most recently returned connection, the one the server is least likely
                // to have closed for idleness.
                stream = std::move(pool.back());
                pool.pop_back();
                reused = true;
            }
            boost::system::error_code ec;
            if (!stream) {
                tcp::resolver resolver(ioc);
                const auto results = co_await resolver.async_resolve(req.host, req.port,
                                                                     asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    reply.error = "cannot resolve " + req.host;
                    break;
                }
                stream = std::make_unique<beast::tcp_stream>(ioc);
                // This deadline is for connecting; writing and reading share a fresh one set
                // below. With a 10 second time-out, each of the two phases may take 10 seconds.
                stream->expires_after(req.timeout);
                co_await stream->async_connect(results, asio::redirect_error(asio::use_awaitable, ec));
                if (ec) {
                    reply.error = "cannot connect to " + key + ": " + ec.message();
                    break;
                }
                stream->socket().set_option(tcp::no_delay(true), ec);
            }
            http::request<http::string_body> r{http::string_to_verb(req.method), req.target, 11};
            r.set(http::field::host, req.host);
            r.set(http::field::content_type, "application/json");
            // `set` replaces a field of the same name, so the caller's headers win over the two
            // defaults above.
            for (const auto& [k, v] : req.headers) r.set(k, v);
            r.body() = req.body;
            r.keep_alive(true);
            // Derives Content-Length from the body, so it has to follow the body assignment.
            r.prepare_payload();
            stream->expires_after(req.timeout);
            co_await http::async_write(*stream, r, asio::redirect_error(asio::use_awaitable, ec));
            beast::flat_buffer buffer;
            http::response_parser<http::string_body> parser;
            // 8 MiB, or 8388608 bytes; a longer body ends the read with an error.
            parser.body_limit(8u << 20);
            std::size_t read_bytes = 0;
            if (!ec) read_bytes = co_await http::async_read(*stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) {
                // A kept-alive connection the server had already closed: try once on a new one.
                if (reused && read_bytes == 0 && ec != beast::error::timeout) {
                    // The message is rebuilt from `req` on the next round, so signing has to
                    // happen before `continue`.
                    if (req.sign) req.sign(req);
                    continue;
                }
                reply.error = ec == beast::error::timeout ? "timed out" : ec.message();
                break;
            }
            auto& res = parser.get();
            reply.status = static_cast<int>(res.result_int());
            for (const auto& h : res) {
                std::string name(h.name_string());
                // Lower-cased names let callers look headers up in one spelling; of repeated
                // headers, the last value stays.
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                reply.headers[name] = std::string(h.value());
            }
            reply.body = std::move(res.body());
            // At most 16 idle connections are kept per key; a further one closes when `stream`
            // goes out of scope.
            if (res.keep_alive() && pool.size() < 16) {
                stream->expires_never();
                idle[key].push_back(std::move(stream));
            }
            break;
        }
        // Runs on the I/O thread, so a slow callback holds up every other request.
        done(std::move(reply));
    }
};

HttpTransport::HttpTransport() : impl_(std::make_unique<Impl>()) {}

// Stopping abandons unfinished requests without calling their `done`. The join must come before
// the members are destroyed, and must not happen on the I/O thread itself.
HttpTransport::~HttpTransport() {
    impl_->work.reset();
    impl_->ioc.stop();
    impl_->thread.join();
}

void HttpTransport::send(TransportRequest request, std::function<void(TransportReply)> done) {
    Impl* m = impl_.get();
    // Posting moves the work to the I/O thread, which lets `idle` go without a lock.
    asio::post(m->ioc, [m, request = std::move(request), done = std::move(done)]() mutable {
        asio::co_spawn(m->ioc, m->run(std::move(request), std::move(done)), asio::detached);
    });
}

// Must not be called from a `done` callback: it would block the very thread that has to fulfil the
// promise.
TransportReply HttpTransport::send_blocking(TransportRequest request) {
    // Shared because `std::function` needs a copyable callable and a promise can only be moved.
    auto promise = std::make_shared<std::promise<TransportReply>>();
    auto future = promise->get_future();
    send(std::move(request), [promise](TransportReply r) { promise->set_value(std::move(r)); });
    return future.get();
}

}  // namespace backend
