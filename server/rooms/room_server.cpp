// The room service's WebSocket layer: accepting, reading, and one write at a
// time per connection through a bounded queue. Room rules live in RoomHub.
#include <utility>

#include "server/rooms/room_server.h"

#include "platform/settings/settings.h"
#include "protocol/rooms_protocol.h"
#include "server/rooms/room_hub.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
namespace proto = protocol::rooms;

RoomServerConfig RoomServerConfig::from_settings(const settings::Settings& s) {
    RoomServerConfig c;
    c.address = s.get_text("rooms.listenAddress", c.address);
    c.port = static_cast<std::uint16_t>(s.get_int("rooms.port", c.port));
    c.session_key = s.get_text("server.sessionKey");
    c.threads = static_cast<int>(s.get_int("rooms.threads", c.threads));
    c.max_connections = static_cast<std::size_t>(s.get_int("rooms.maxConnections", static_cast<long long>(c.max_connections)));
    c.max_connections_per_address = static_cast<std::size_t>(
        s.get_int("rooms.maxConnectionsPerAddress", static_cast<long long>(c.max_connections_per_address)));
    // A comma-separated list of web origins, for example "https://play.example.org".
    std::istringstream origins(s.get_text("rooms.allowedOrigins"));
    for (std::string origin; std::getline(origins, origin, ',');) {
        origin.erase(0, origin.find_first_not_of(' '));
        origin.erase(origin.find_last_not_of(' ') + 1);
        if (!origin.empty()) c.allowed_origins.push_back(origin);
    }
    c.max_chat_bytes = static_cast<std::size_t>(s.get_int("rooms.maxChatBytes", static_cast<long long>(c.max_chat_bytes)));
    c.max_frame_bytes = std::max(c.max_frame_bytes, 6 * c.max_chat_bytes + 1024);
    c.messages_per_second = static_cast<double>(s.get_int("rooms.messagesPerSecond", static_cast<long long>(c.messages_per_second)));
    c.message_burst = static_cast<double>(s.get_int("rooms.messageBurst", static_cast<long long>(c.message_burst)));
    c.rooms_per_user = static_cast<int>(s.get_int("rooms.roomsPerUser", c.rooms_per_user));
    c.send_queue_bytes = static_cast<std::size_t>(s.get_int("rooms.sendQueueBytes", static_cast<long long>(c.send_queue_bytes)));
    c.history_bytes = static_cast<std::size_t>(s.get_int("rooms.historyBytes", static_cast<long long>(c.history_bytes)));
    c.heartbeat_timeout = std::chrono::milliseconds(s.get_int("rooms.heartbeatTimeoutMs", c.heartbeat_timeout.count()));
    c.idle_timeout = std::chrono::milliseconds(s.get_int("rooms.idleTimeoutMs", c.idle_timeout.count()));
    c.max_recovery_seconds = static_cast<int>(s.get_int("rooms.maxRecoverySeconds", c.max_recovery_seconds));
    c.max_cleanup_seconds = static_cast<int>(s.get_int("rooms.maxCleanupSeconds", c.max_cleanup_seconds));
    return c;
}

namespace {

class Connection final : public Outlet, public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, net::ip::address peer, RoomServer::Impl& server);
    ~Connection() override;

    void run();
    void send(Frame frame) override;
    void close(std::string_view reason) override;

private:
    struct Item {
        Frame frame;  // null: a close frame with `reason`
        std::string reason;
    };

    void on_request(beast::error_code ec, std::size_t bytes);
    void refuse(http::status status, std::string_view why);
    void on_accept(beast::error_code ec);
    void do_read();
    void on_read(beast::error_code ec, std::size_t bytes);
    void do_write();
    void on_write(beast::error_code ec, std::size_t bytes);
    // I/O thread: a close was asked for; the hub hears of it now and the socket
    // is shut if the close frame cannot leave within the grace.
    void on_closing();
    void arm_idle_check(std::chrono::steady_clock::time_point at);
    void finish();

    // A plain socket underneath: the WebSocket layer keeps its own handshake and idle timers.
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    http::request<http::empty_body> request_;
    net::ip::address peer_;
    RoomServer::Impl& server_;
    // The handshake deadline, then the check for connections that do nothing, then
    // the grace of a close. I/O thread only.
    net::steady_timer timer_;

    std::mutex queue_mutex_;
    std::deque<Item> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool close_sent_ = false;  // I/O thread only: the close frame left
    bool hub_told_ = false;    // I/O thread only: the hub has forgotten this connection
    bool finished_ = false;    // I/O thread only
    bool opened_ = false;      // I/O thread only
};

}  // namespace

struct RoomServer::Impl {
    explicit Impl(RoomServerConfig c)
        : config(std::move(c)),
          hub(config, [this](std::chrono::milliseconds delay, std::function<void()> fn) {
              schedule(delay, std::move(fn));
          }) {}

    void schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
        if (contexts.empty()) return;
        auto timer = std::make_shared<net::steady_timer>(*contexts.front(), delay);
        timer->async_wait([timer, fn = std::move(fn)](beast::error_code ec) {
            if (!ec) fn();
        });
    }

    void do_accept() {
        auto& ctx = *contexts[next_context++ % contexts.size()];
        acceptor->async_accept(ctx, [this](beast::error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            if (!ec) {
                beast::error_code peer_ec;
                const auto peer = socket.remote_endpoint(peer_ec).address();
                if (peer_ec || connections.load() >= config.max_connections || !take_address(peer)) {
                    beast::error_code ignored;
                    socket.close(ignored);
                } else {
                    std::make_shared<Connection>(std::move(socket), peer, *this)->run();
                }
            }
            do_accept();
        });
    }

    // Counts a connection from `peer`; false when that address holds its limit already.
    bool take_address(const net::ip::address& peer) {
        std::lock_guard lock(addresses_mutex);
        auto& n = per_address[peer];
        if (n >= config.max_connections_per_address) return false;
        ++n;
        return true;
    }
    void release_address(const net::ip::address& peer) {
        std::lock_guard lock(addresses_mutex);
        auto it = per_address.find(peer);
        if (it != per_address.end() && --it->second == 0) per_address.erase(it);
    }

    RoomServerConfig config;
    RoomHub hub;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    std::optional<tcp::acceptor> acceptor;
    std::size_t next_context = 0;
    std::atomic<std::size_t> connections{0};
    std::mutex addresses_mutex;
    std::map<net::ip::address, std::size_t> per_address;
    std::uint16_t port = 0;
    bool running = false;
};

namespace {

Connection::Connection(tcp::socket socket, net::ip::address peer, RoomServer::Impl& server)
    : ws_(std::move(socket)), peer_(std::move(peer)), server_(server), timer_(ws_.get_executor()) {
    ++server_.connections;
}

Connection::~Connection() {
    server_.release_address(peer_);
    --server_.connections;
}

void Connection::run() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
        // Small frames in ping-pong: never wait for Nagle and delayed ACKs.
        beast::error_code ignored;
        self->ws_.next_layer().set_option(tcp::no_delay(true), ignored);
        self->timer_.expires_after(std::chrono::seconds(10));
        self->timer_.async_wait([weak = std::weak_ptr<Connection>(self)](beast::error_code ec) {
            auto c = weak.lock();
            if (ec || !c || c->opened_) return;
            c->finish();  // no handshake in time
        });
        http::async_read(self->ws_.next_layer(), self->buffer_, self->request_,
                         beast::bind_front_handler(&Connection::on_request, self));
    });
}

void Connection::on_request(beast::error_code ec, std::size_t) {
    if (ec) return finish();
    // Only the documented endpoint speaks WebSocket (a query string is ignored).
    const std::string_view target(request_.target().data(), request_.target().size());
    if (target.substr(0, target.find('?')) != proto::endpoint_path) {
        return refuse(http::status::not_found, "no such endpoint\n");
    }
    // Browsers name the page that opens a socket; programs such as the game send no
    // Origin. A page may connect only from an origin the operator allowed.
    if (auto origin = request_.find(http::field::origin); origin != request_.end()) {
        const std::string_view value(origin->value().data(), origin->value().size());
        const auto& allowed = server_.config.allowed_origins;
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
            return refuse(http::status::forbidden, "origin not allowed\n");
        }
    }
    websocket::stream_base::timeout t{};
    t.handshake_timeout = std::chrono::seconds(10);
    // The idle limit is the heartbeat check: a client sends at least a ping a second.
    t.idle_timeout = server_.config.heartbeat_timeout;
    t.keep_alive_pings = false;
    ws_.set_option(t);
    ws_.read_message_max(server_.config.max_frame_bytes);
    ws_.auto_fragment(false);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "padlark-rooms"); }));
    ws_.async_accept(request_, beast::bind_front_handler(&Connection::on_accept, shared_from_this()));
}

void Connection::refuse(http::status status, std::string_view why) {
    auto res = std::make_shared<http::response<http::string_body>>(status, request_.version());
    res->set(http::field::server, "padlark-rooms");
    res->set(http::field::content_type, "text/plain");
    res->keep_alive(false);
    res->body() = std::string(why);
    res->prepare_payload();
    http::async_write(ws_.next_layer(), *res, [self = shared_from_this(), res](beast::error_code, std::size_t) {
        self->finish();
    });
}

void Connection::on_accept(beast::error_code ec) {
    if (ec) return finish();
    opened_ = true;
    buffer_.consume(buffer_.size());  // a client sends nothing before the handshake's answer
    server_.hub.on_open(shared_from_this());
    arm_idle_check(std::chrono::steady_clock::now() + server_.config.connect_timeout);
    do_read();
}

void Connection::arm_idle_check(std::chrono::steady_clock::time_point at) {
    timer_.expires_at(at);
    timer_.async_wait([weak = std::weak_ptr<Connection>(shared_from_this())](beast::error_code ec) {
        auto c = weak.lock();
        if (ec || !c || c->hub_told_ || c->finished_) return;
        const auto verdict = c->server_.hub.idle_check(*c, std::chrono::steady_clock::now());
        if (!verdict.close_reason.empty()) return c->close(verdict.close_reason);
        c->arm_idle_check(verdict.next_check);
    });
}

void Connection::do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&Connection::on_read, shared_from_this()));
}

void Connection::on_read(beast::error_code ec, std::size_t) {
    if (ec) return finish();
    if (hub_told_) {
        // Closing: what it still sends counts for nothing (not even as a sign of life).
    } else if (!ws_.got_text()) {
        close(proto::close_reason::malformed);
    } else {
        auto data = buffer_.data();
        server_.hub.on_frame(shared_from_this(),
                             std::string_view(static_cast<const char*>(data.data()), data.size()));
    }
    buffer_.consume(buffer_.size());
    do_read();
}

void Connection::send(Frame frame) {
    bool start = false;
    {
        std::lock_guard lock(queue_mutex_);
        if (closing_) return;
        if (queued_bytes_ + frame->size() > server_.config.send_queue_bytes) {
            // A reader this slow would hold memory without bound: drop it, keep its seat.
            closing_ = true;
            while (queue_.size() > (writing_ ? 1u : 0u)) queue_.pop_back();
            queue_.push_back(Item{nullptr, std::string(proto::close_reason::send_queue_full)});
            net::post(ws_.get_executor(), [self = shared_from_this()] { self->on_closing(); });
        } else {
            queued_bytes_ += frame->size();
            queue_.push_back(Item{std::move(frame), {}});
        }
        if (!writing_) start = writing_ = true;
    }
    if (start) net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->do_write(); });
}

void Connection::close(std::string_view reason) {
    bool start = false;
    {
        std::lock_guard lock(queue_mutex_);
        if (closing_) return;
        closing_ = true;
        while (queue_.size() > (writing_ ? 1u : 0u)) queue_.pop_back();
        queue_.push_back(Item{nullptr, std::string(reason)});
        if (!writing_) start = writing_ = true;
    }
    net::post(ws_.get_executor(), [self = shared_from_this()] { self->on_closing(); });
    if (start) net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->do_write(); });
}

void Connection::on_closing() {
    if (hub_told_ || finished_) return;
    hub_told_ = true;
    // The seat is paused (or given up) now, not once a reader that takes nothing
    // finally lets the socket go.
    if (opened_) server_.hub.on_closed(shared_from_this());
    timer_.expires_after(server_.config.close_grace);
    timer_.async_wait([weak = std::weak_ptr<Connection>(shared_from_this())](beast::error_code ec) {
        auto c = weak.lock();
        if (ec || !c || c->close_sent_) return;
        c->finish();  // the close frame is stuck behind data the peer does not read
    });
}

void Connection::do_write() {
    if (finished_ || !opened_) {
        std::lock_guard lock(queue_mutex_);
        queue_.clear();
        queued_bytes_ = 0;
        writing_ = false;
        if (!opened_ && !finished_) {
            // Closed before the handshake finished: just drop the socket.
            beast::error_code ignored;
            ws_.next_layer().close(ignored);
        }
        return;
    }
    Item* item = nullptr;
    {
        std::lock_guard lock(queue_mutex_);
        item = &queue_.front();
    }
    if (!item->frame) {
        websocket::close_reason cr(item->reason == proto::close_reason::disconnected ||
                                           item->reason == proto::close_reason::server_stopping
                                       ? websocket::close_code::normal
                                       : websocket::close_code::policy_error,
                                   item->reason);
        close_sent_ = true;  // handed to the WebSocket layer, whose own time-out bounds the handshake
        ws_.async_close(cr, [self = shared_from_this()](beast::error_code) {
            std::lock_guard lock(self->queue_mutex_);
            self->queue_.clear();
            self->queued_bytes_ = 0;
        });
        return;
    }
    ws_.async_write(net::buffer(*item->frame), beast::bind_front_handler(&Connection::on_write, shared_from_this()));
}

void Connection::on_write(beast::error_code ec, std::size_t) {
    {
        std::lock_guard lock(queue_mutex_);
        if (!queue_.empty()) {
            if (queue_.front().frame) queued_bytes_ -= queue_.front().frame->size();
            queue_.pop_front();
        }
        if (ec) {
            queue_.clear();
            queued_bytes_ = 0;
            closing_ = true;
        }
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
    }
    do_write();
}

void Connection::finish() {
    if (finished_) return;
    finished_ = true;
    {
        std::lock_guard lock(queue_mutex_);
        closing_ = true;
    }
    timer_.cancel();
    if (opened_ && !hub_told_) server_.hub.on_closed(shared_from_this());
    hub_told_ = true;
    beast::error_code ignored;
    ws_.next_layer().shutdown(tcp::socket::shutdown_both, ignored);
    ws_.next_layer().close(ignored);
}

}  // namespace

RoomServer::RoomServer(RoomServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

RoomServer::~RoomServer() { stop(); }

std::uint16_t RoomServer::start() {
    auto& d = *impl_;
    if (d.running) return d.port;
    if (d.config.session_key.empty()) throw std::runtime_error("room service: server.sessionKey is not set");
    const int n = std::max(1, d.config.threads);
    for (int i = 0; i < n; ++i) {
        d.contexts.push_back(std::make_unique<net::io_context>(1));
        d.guards.push_back(net::make_work_guard(*d.contexts.back()));
    }
    beast::error_code ec;
    auto address = net::ip::make_address(d.config.address, ec);
    if (ec) throw std::runtime_error("room service: bad listen address " + d.config.address);
    tcp::endpoint endpoint(address, d.config.port);
    d.acceptor.emplace(*d.contexts.front());
    d.acceptor->open(endpoint.protocol(), ec);
    if (!ec) d.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) d.acceptor->bind(endpoint, ec);
    if (!ec) d.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        d.acceptor.reset();
        d.guards.clear();
        d.contexts.clear();
        throw std::runtime_error("room service: cannot listen on " + d.config.address + ":" +
                                 std::to_string(d.config.port) + ": " + ec.message());
    }
    d.port = d.acceptor->local_endpoint().port();
    d.do_accept();
    for (auto& ctx : d.contexts) d.threads.emplace_back([c = ctx.get()] { c->run(); });
    d.running = true;
    return d.port;
}

void RoomServer::stop() {
    auto& d = *impl_;
    if (!d.running) return;
    d.running = false;
    net::post(*d.contexts.front(), [&d] {
        beast::error_code ignored;
        d.acceptor->close(ignored);
    });
    d.hub.shutdown();
    // Give the close frames a moment to leave (a connection object goes once its
    // socket is done), then stop the loops. With nothing connected there is no wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (d.connections.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.guards.clear();
    for (auto& ctx : d.contexts) ctx->stop();
    for (auto& t : d.threads) t.join();
    d.threads.clear();
    d.acceptor.reset();
    d.contexts.clear();
}

std::uint16_t RoomServer::port() const { return impl_->port; }
std::size_t RoomServer::room_count() const { return impl_->hub.room_count(); }
std::size_t RoomServer::connection_count() const { return impl_->connections.load(); }

}  // namespace rooms
