// The room service's WebSocket layer: accepting, reading, and one write at a
// time per connection through a bounded queue. Room rules live in RoomHub.
#include <utility>

#include "server/rooms/room_server.h"

#include "platform/engine/settings.h"
#include "protocol/rooms_protocol.h"
#include "server/rooms/room_hub.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <deque>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
namespace proto = protocol::rooms;

RoomServerConfig RoomServerConfig::from_settings(const engine::Settings& s) {
    RoomServerConfig c;
    c.address = s.get_text("rooms.listenAddress", c.address);
    c.port = static_cast<std::uint16_t>(s.get_int("rooms.port", c.port));
    c.session_key = s.get_text("server.sessionKey");
    c.threads = static_cast<int>(s.get_int("rooms.threads", c.threads));
    c.max_connections = static_cast<std::size_t>(s.get_int("rooms.maxConnections", static_cast<long long>(c.max_connections)));
    c.max_chat_bytes = static_cast<std::size_t>(s.get_int("rooms.maxChatBytes", static_cast<long long>(c.max_chat_bytes)));
    c.max_frame_bytes = std::max(c.max_frame_bytes, 6 * c.max_chat_bytes + 1024);
    c.messages_per_second = static_cast<double>(s.get_int("rooms.messagesPerSecond", static_cast<long long>(c.messages_per_second)));
    c.message_burst = static_cast<double>(s.get_int("rooms.messageBurst", static_cast<long long>(c.message_burst)));
    c.rooms_per_user = static_cast<int>(s.get_int("rooms.roomsPerUser", c.rooms_per_user));
    c.send_queue_bytes = static_cast<std::size_t>(s.get_int("rooms.sendQueueBytes", static_cast<long long>(c.send_queue_bytes)));
    c.history_bytes = static_cast<std::size_t>(s.get_int("rooms.historyBytes", static_cast<long long>(c.history_bytes)));
    c.heartbeat_timeout = std::chrono::milliseconds(s.get_int("rooms.heartbeatTimeoutMs", c.heartbeat_timeout.count()));
    c.max_recovery_seconds = static_cast<int>(s.get_int("rooms.maxRecoverySeconds", c.max_recovery_seconds));
    c.max_cleanup_seconds = static_cast<int>(s.get_int("rooms.maxCleanupSeconds", c.max_cleanup_seconds));
    return c;
}

namespace {

class Connection final : public Outlet, public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, RoomServer::Impl& server);
    ~Connection() override;

    void run();
    void send(Frame frame) override;
    void close(std::string_view reason) override;

private:
    struct Item {
        Frame frame;  // null: a close frame with `reason`
        std::string reason;
    };

    void on_accept(beast::error_code ec);
    void do_read();
    void on_read(beast::error_code ec, std::size_t bytes);
    void do_write();
    void on_write(beast::error_code ec, std::size_t bytes);
    void finish();

    // A plain socket underneath: the WebSocket layer keeps its own handshake and idle timers.
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    RoomServer::Impl& server_;

    std::mutex queue_mutex_;
    std::deque<Item> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool finished_ = false;  // I/O thread only
    bool opened_ = false;    // I/O thread only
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
                if (connections.load() >= config.max_connections) {
                    beast::error_code ignored;
                    socket.close(ignored);
                } else {
                    std::make_shared<Connection>(std::move(socket), *this)->run();
                }
            }
            do_accept();
        });
    }

    RoomServerConfig config;
    RoomHub hub;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    std::optional<tcp::acceptor> acceptor;
    std::size_t next_context = 0;
    std::atomic<std::size_t> connections{0};
    std::uint16_t port = 0;
    bool running = false;
};

namespace {

Connection::Connection(tcp::socket socket, RoomServer::Impl& server)
    : ws_(std::move(socket)), server_(server) {
    ++server_.connections;
}

Connection::~Connection() { --server_.connections; }

void Connection::run() {
    net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
        // Small frames in ping-pong: never wait for Nagle and delayed ACKs.
        beast::error_code ignored;
        self->ws_.next_layer().set_option(tcp::no_delay(true), ignored);
        // The idle limit is the heartbeat check: a client sends at least a ping a second.
        websocket::stream_base::timeout t{};
        t.handshake_timeout = std::chrono::seconds(10);
        t.idle_timeout = self->server_.config.heartbeat_timeout;
        t.keep_alive_pings = false;
        self->ws_.set_option(t);
        self->ws_.read_message_max(self->server_.config.max_frame_bytes);
        self->ws_.auto_fragment(false);
        self->ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(beast::http::field::server, "padlark-rooms"); }));
        self->ws_.async_accept(beast::bind_front_handler(&Connection::on_accept, self));
    });
}

void Connection::on_accept(beast::error_code ec) {
    if (ec) return finish();
    opened_ = true;
    server_.hub.on_open(shared_from_this());
    do_read();
}

void Connection::do_read() {
    ws_.async_read(buffer_, beast::bind_front_handler(&Connection::on_read, shared_from_this()));
}

void Connection::on_read(beast::error_code ec, std::size_t) {
    if (ec) return finish();
    if (!ws_.got_text()) {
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
    if (start) net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->do_write(); });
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
    if (opened_) server_.hub.on_closed(shared_from_this());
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
    // Give the close frames a moment to leave, then stop the loops.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
