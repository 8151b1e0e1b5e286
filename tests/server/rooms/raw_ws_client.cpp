/*
 * Gives tests a blocking WebSocket client built on Beast, plus a one-off HTTP upgrade probe that
 * keeps no connection. A constructor connects and completes the handshake, after which sends write
 * synchronously. Reads instead run one asynchronous operation to its end on the private
 * io_context, because Beast's stream deadlines act on asynchronous calls only. A read that fails
 * for whatever reason marks the client closed, and from then on sends and reads return at once.
 */
#include <utility>

#include "raw_ws_client.h"

#include "protocol/rooms_protocol.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <boost/beast/http.hpp>

#include <stdexcept>

namespace rooms::test {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;

struct RawWsClient::Impl {
    net::io_context ioc;
    websocket::stream<beast::tcp_stream> ws{ioc};
    beast::flat_buffer buffer;
    // Set by read() alone: a failed send returns false but leaves this unchanged, so a closed peer
    // shows up here only after a read.
    bool closed = false;
    std::string reason;
};

RawWsClient::RawWsClient(const std::string& host, unsigned short port, int receive_buffer_bytes)
    : impl_(std::make_unique<Impl>()) {
    auto& sock = beast::get_lowest_layer(impl_->ws).socket();
    sock.open(tcp::v4());
    // Must come between open and connect, since TCP settles its window scaling during the
    // connection handshake.
    if (receive_buffer_bytes > 0) sock.set_option(net::socket_base::receive_buffer_size(receive_buffer_bytes));
    sock.connect(tcp::endpoint(net::ip::make_address(host), port));
    impl_->ws.handshake(host + ":" + std::to_string(port), std::string(protocol::rooms::endpoint_path));
}

RawWsClient::RawWsClient(const std::string& host, unsigned short port, const std::string& path,
                         const std::map<std::string, std::string>& headers)
    : impl_(std::make_unique<Impl>()) {
    auto& sock = beast::get_lowest_layer(impl_->ws).socket();
    sock.open(tcp::v4());
    sock.connect(tcp::endpoint(net::ip::make_address(host), port));
    // The decorator runs while handshake() builds the request, so it has to be installed before
    // that call.
    impl_->ws.set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
        for (const auto& [name, value] : headers) req.set(name, value);
    }));
    impl_->ws.handshake(host + ":" + std::to_string(port), path);
}

int RawWsClient::upgrade_status(const std::string& host, unsigned short port, const std::string& path,
                                const std::map<std::string, std::string>& headers) {
    namespace http = beast::http;
    net::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.connect(tcp::endpoint(net::ip::make_address(host), port));
    stream.expires_after(std::chrono::seconds(5));
    http::request<http::empty_body> req{http::verb::get, path, 11};
    req.set(http::field::host, host + ":" + std::to_string(port));
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    req.set(http::field::sec_websocket_version, "13");
    // Applied last, so a caller's header replaces a default of the same name, such as Host.
    for (const auto& [name, value] : headers) req.set(name, value);
    beast::error_code ec;
    http::write(stream, req, ec);
    if (ec) return 0;
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res, ec);
    if (ec) return 0;
    return static_cast<int>(res.result_int());
}

RawWsClient::~RawWsClient() {
    beast::error_code ignored;
    // Drops the TCP connection without a WebSocket close frame; the error is discarded because a
    // destructor has no way to report it.
    beast::get_lowest_layer(impl_->ws).socket().close(ignored);
}

bool RawWsClient::send_text(const std::string& text) {
    if (impl_->closed) return false;
    beast::error_code ec;
    impl_->ws.text(true);
    impl_->ws.write(net::buffer(text), ec);
    return !ec;
}

bool RawWsClient::send_binary(const std::string& bytes) {
    if (impl_->closed) return false;
    beast::error_code ec;
    impl_->ws.binary(true);
    impl_->ws.write(net::buffer(bytes), ec);
    // The message type sticks to the stream, so it is put back to text after a binary message.
    impl_->ws.text(true);
    return !ec;
}

bool RawWsClient::send_control_ping() {
    if (impl_->closed) return false;
    beast::error_code ec;
    impl_->ws.ping({}, ec);
    return !ec;
}

std::optional<std::string> RawWsClient::read(std::chrono::milliseconds timeout) {
    if (impl_->closed) return std::nullopt;
    std::optional<std::string> out;
    beast::get_lowest_layer(impl_->ws).expires_after(timeout);
    impl_->ws.async_read(impl_->buffer, [&](beast::error_code ec, std::size_t) {
        if (ec) {
            if (ec == websocket::error::closed || impl_->ws.reason().code != websocket::close_code::none) {
                impl_->closed = true;
                // Filled only from a received close frame; after a time-out the reason stays
                // empty.
                impl_->reason = std::string(impl_->ws.reason().reason.c_str());
            } else {
                impl_->closed = true;  // a timed-out read also ends the stream
            }
            return;
        }
        out = beast::buffers_to_string(impl_->buffer.data());
        // async_read appends to the buffer, so without this the next message would begin with the
        // old one.
        impl_->buffer.consume(impl_->buffer.size());
    });
    // run() leaves the context stopped once its work is done; without a restart, the second read
    // would return before its handler ran.
    impl_->ioc.restart();
    impl_->ioc.run();
    beast::get_lowest_layer(impl_->ws).expires_never();
    return out;
}

bool RawWsClient::closed() const { return impl_->closed; }
std::string RawWsClient::close_reason() const { return impl_->reason; }

}  // namespace rooms::test
