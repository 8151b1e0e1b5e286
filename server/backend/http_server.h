#pragma once
// HTTP/1.1 front of the backend: accepts connections, reads requests within
// limits (body size, time to send a request, idle keep-alive, connections in all
// and per address) and hands each to a RequestHandler. A bad or oversized
// request, or a reply asking for it, closes the connection; no request can hold
// a thread.
#include "server/backend/http_types.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace backend {

struct HttpServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 0;        // 0: any free port
    int threads = 0;                // 0: one per core
    std::size_t body_limit = 64 * 1024;
    int request_timeout_seconds = 10;  // to send one whole request
    int idle_timeout_seconds = 75;     // between requests on a kept-alive connection
    // ... once more than three quarters of max_connections are open: idle
    // connections then make room for new clients quickly.
    int crowded_idle_timeout_seconds = 5;
    int max_connections = 4096;
    int max_connections_per_address = 128;  // one host cannot take every connection
};

// Headers of one request may not exceed this many bytes.
inline constexpr std::size_t kHttpHeaderLimit = 16 * 1024;

// One request read from bytes already received, under the limits and rules a
// connection applies: `complete` with the request (and the bytes it used, so a
// pipelined request can follow), `refused` with the error reply a connection
// sends before it closes, or `incomplete` when more bytes are needed (a
// connection would wait for them until its request time runs out).
struct ParsedRequest {
    enum class Outcome { complete, refused, incomplete };
    Outcome outcome = Outcome::incomplete;
    HttpRequest request;
    bool keep_alive = false;
    std::size_t used = 0;
    HttpResponse refusal;
};
ParsedRequest parse_http_request(std::string_view bytes, const HttpServerOptions& options);

class HttpServer {
public:
    HttpServer(HttpServerOptions options, RequestHandler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts serving. Returns the bound port, or 0 with `error` set.
    unsigned short start(std::string& error);
    // Stops accepting, closes connections and joins the threads. Replies still
    // pending are dropped.
    void stop();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend
