// A room service connection. The HTTP upgrade goes through Beast; after it the
// connection speaks WebSocket frames itself (ws_frames.h) on the socket underneath:
//  - reads run on the connection's I/O thread, into a buffer of its own;
//  - a frame for the client is written at once by whichever thread produced it
//    (a non-blocking send under the connection's lock), so a chat relayed to a
//    member served by another I/O thread costs no hand-over between threads and
//    no extra wake-up; only what the socket does not take at once waits in a
//    queue, which the connection's own thread writes out, many frames a call,
//    when the socket can take more.
// The lock also covers closing the socket, so no thread ever sends on a
// descriptor number the system has handed to someone else.
// A member who joins a room moves to the I/O thread of the member already
// there: a room's frames are then read and written on one thread, and the two
// frames of a round reach each member in one send.
#include <utility>

#include "server/rooms/room_connection.h"

#include "protocol/rooms_protocol.h"
#include "server/rooms/room_hub.h"
#include "server/rooms/room_server.h"
#include "server/rooms/ws_frames.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace rooms {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
namespace proto = protocol::rooms;

// Read buffer a connection starts with (and returns to after a large frame):
// room for a few of the small frames a game sends; an idle connection holds
// little more than this, and a busy one grows it as its reads need.
constexpr std::size_t kReadBufferBytes = 512;
// Frames gathered into one write when the queue is drained.
constexpr std::size_t kGatherFrames = 64;

Frame shared_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }

// The event loop the calling thread runs, when it is one of the service's.
thread_local net::io_context* current_io_context = nullptr;

class Connection final : public Outlet, public std::enable_shared_from_this<Connection> {
public:
    Connection(net::io_context& home, tcp::socket socket, net::ip::address peer, ConnectionOwner& owner);
    ~Connection() override;

    void run();
    void send(Frame frame) override;
    void close(std::string_view reason) override;
    void follow(Outlet& other) override;

private:
    // One frame waiting to be written: its header and its payload (shared by every receiver).
    struct Out {
        unsigned char head[ws::max_header_bytes];
        std::uint8_t head_bytes = 0;
        Frame payload;
        std::size_t written = 0;   // bytes of head and payload already sent
        bool then_finish = false;  // the answer to the client's close: the connection ends after it
        std::size_t size() const { return head_bytes + payload->size(); }
    };

    tcp::socket& socket() { return socket_; }

    // The HTTP upgrade.
    void on_request(beast::error_code ec, std::size_t bytes);
    void refuse(http::status status, std::string_view why);
    void on_accept(beast::error_code ec);

    // Reading, on the I/O thread.
    void do_read();
    void on_read(beast::error_code ec, std::size_t bytes);
    void consume_input();
    // Returns false when the connection stops reading frames.
    bool on_ws_frame(const ws::FrameHead& head, unsigned char* payload);
    void deliver(std::string_view text);
    void fail_protocol(std::uint16_t code);

    // Writing. `_locked`: the connection's mutex is held.
    // Queues a frame; a flush on the producing thread sends what waits.
    void push_locked(ws::Opcode op, Frame payload, bool then_finish);
    void flush();
    // Hands `part(data, size)` the unwritten pieces of the first frames waiting
    // (headers and shared payloads, in order); returns how many frames they cover.
    template <class Part>
    std::size_t gather_locked(Part part) const;
    // Drops what `bytes` written completed; true when that was the answer to a close.
    bool consume_written_locked(std::size_t bytes);
    // Queues the close frame behind what waits (or instead of it, `drop_queued`).
    void begin_close_locked(std::uint16_t code, std::string_view reason, bool then_finish, bool drop_queued = false);
    void do_write();
    void on_write(beast::error_code ec, std::size_t bytes);

    // I/O thread: a close was asked for; the hub hears of it now and the socket
    // is shut if the close has not finished within the grace.
    void on_closing();
    void arm_idle_check(Clock::time_point at);
    void finish();

    // The event loop serving this connection, and a way back to it for a handler
    // that finds itself on another (posted before the connection moved).
    net::io_context& home();
    template <class F>
    bool away_from_home(F again);
    // At the end of a read: moves to the thread asked for by follow().
    void move_home();
    net::io_context* move_to_ = nullptr;  // I/O thread only

    tcp::socket socket_;
    // Beast does the upgrade; after it only the socket is used, and what the
    // upgrade needed (request, buffers, Beast's stream) is given back: an idle
    // connection costs its read buffer and little else.
    struct Upgrade {
        beast::flat_buffer buffer;
        http::request<http::empty_body> request;
        std::optional<websocket::stream<tcp::socket&>> ws;
    };
    std::unique_ptr<Upgrade> upgrade_ = std::make_unique<Upgrade>();
    net::ip::address peer_;
    ConnectionOwner& owner_;
    const RoomServerConfig& config_;
    // The handshake deadline, then the checks for a silent or useless
    // connection, then the grace of a close. I/O thread only.
    net::steady_timer timer_;

    // I/O thread only:
    std::vector<unsigned char> rx_;
    std::size_t rx_len_ = 0;
    std::size_t rx_needed_ = 0;  // size of the frame being received, once its header is in
    std::size_t rx_skip_ = 0;    // bytes still to come of a frame too large to take
    std::string message_;        // a fragmented text message being put together
    bool in_message_ = false;
    bool message_too_long_ = false;  // the rest of this fragmented message is dropped unread
    bool discard_input_ = false;  // after a protocol error nothing more is parsed
    Clock::time_point last_rx_{};
    std::vector<net::const_buffer> gather_;
    bool hub_told_ = false;  // the hub has forgotten this connection
    bool finished_ = false;
    bool opened_ = false;

    // Guarded by mutex_:
    std::mutex mutex_;
    std::deque<Out> queue_;
    std::size_t queued_bytes_ = 0;
    std::size_t in_flight_ = 0;  // frames at the queue's front that the I/O thread is writing
    int fd_ = -1;
    bool fd_open_ = false;
    net::io_context* home_;  // written by the home thread only, under the lock
    bool writing_ = false;  // the I/O thread owns the writing until the queue is empty
    bool flush_posted_ = false;
    bool closing_ = false;  // a close frame is queued or sent: nothing else goes out
};

Connection::Connection(net::io_context& home, tcp::socket socket, net::ip::address peer, ConnectionOwner& owner)
    : socket_(std::move(socket)),
      peer_(std::move(peer)),
      owner_(owner),
      config_(owner.config()),
      timer_(home),
      home_(&home) {}

net::io_context& Connection::home() {
    std::lock_guard lock(mutex_);
    return *home_;
}

template <class F>
bool Connection::away_from_home(F again) {
    net::io_context& h = home();
    if (current_io_context == &h) return false;
    net::post(h, std::move(again));
    return true;
}

void Connection::follow(Outlet& other) {
    auto* c = dynamic_cast<Connection*>(&other);
    if (!c || c == this) return;
    move_to_ = &c->home();
}

void Connection::move_home() {
    net::io_context* target = std::exchange(move_to_, nullptr);
    bool moved = false;
    {
        std::lock_guard lock(mutex_);
        // Only between reads with nothing being written: no operation is pending on the socket.
        if (target && target != home_ && fd_open_ && !writing_ && !closing_) {
            beast::error_code ec;
            timer_.cancel();
            const int fd = socket().release(ec);
            if (!ec) {
                tcp::socket there(*target);
                there.assign(tcp::v4(), fd, ec);
                if (ec) {
                    ::close(fd);
                    fd_open_ = false;
                    closing_ = true;
                } else {
                    socket() = std::move(there);
                    timer_ = net::steady_timer(*target);
                    home_ = target;
                    moved = true;
                }
            }
        }
    }
    if (!fd_open_) return finish();
    if (!moved) return do_read();
    net::post(*target, [self = shared_from_this()] {
        self->do_read();
        self->arm_idle_check(Clock::now());
    });
}

Connection::~Connection() { owner_.connection_gone(peer_); }

void Connection::run() {
    net::dispatch(home(), [self = shared_from_this()] {
        // Small frames in ping-pong: never wait for Nagle and delayed ACKs.
        beast::error_code ignored;
        self->socket().set_option(tcp::no_delay(true), ignored);
        self->timer_.expires_after(std::chrono::seconds(10));
        self->timer_.async_wait([weak = std::weak_ptr<Connection>(self)](beast::error_code ec) {
            auto c = weak.lock();
            if (ec || !c || c->opened_) return;
            c->finish();  // no handshake in time
        });
        http::async_read(self->socket(), self->upgrade_->buffer, self->upgrade_->request,
                         beast::bind_front_handler(&Connection::on_request, self));
    });
}

// ---- the upgrade --------------------------------------------------------------------

void Connection::on_request(beast::error_code ec, std::size_t) {
    if (ec) return finish();
    const auto& request = upgrade_->request;
    // Only the documented endpoint speaks WebSocket (a query string is ignored).
    const std::string_view target(request.target().data(), request.target().size());
    if (target.substr(0, target.find('?')) != proto::endpoint_path) {
        return refuse(http::status::not_found, "no such endpoint\n");
    }
    // Browsers name the page that opens a socket; programs such as the game send no
    // Origin. A page may connect only from an origin the operator allowed.
    if (auto origin = request.find(http::field::origin); origin != request.end()) {
        const std::string_view value(origin->value().data(), origin->value().size());
        const auto& allowed = config_.allowed_origins;
        if (std::find(allowed.begin(), allowed.end(), value) == allowed.end()) {
            return refuse(http::status::forbidden, "origin not allowed\n");
        }
    }
    auto& ws = upgrade_->ws.emplace(socket_);
    ws.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "padlark-rooms"); }));
    ws.async_accept(request, beast::bind_front_handler(&Connection::on_accept, shared_from_this()));
}

void Connection::refuse(http::status status, std::string_view why) {
    auto res = std::make_shared<http::response<http::string_body>>(status, upgrade_->request.version());
    res->set(http::field::server, "padlark-rooms");
    res->set(http::field::content_type, "text/plain");
    res->keep_alive(false);
    res->body() = std::string(why);
    res->prepare_payload();
    http::async_write(socket(), *res, [self = shared_from_this(), res](beast::error_code, std::size_t) {
        self->finish();
    });
}

void Connection::on_accept(beast::error_code ec) {
    if (ec) return finish();
    opened_ = true;
    last_rx_ = Clock::now();
    {
        std::lock_guard lock(mutex_);
        fd_ = socket().native_handle();
        fd_open_ = true;
    }
    // Frames a client sent right behind its upgrade request are read like any other.
    const auto early = upgrade_->buffer.data();
    rx_.resize(std::max(kReadBufferBytes, early.size()));
    std::memcpy(rx_.data(), early.data(), early.size());
    rx_len_ = early.size();
    // Beast's stream is still in the middle of calling us: let it go once it is done.
    net::post(home(), [self = shared_from_this()] { self->upgrade_.reset(); });
    owner_.hub().on_open(shared_from_this());
    arm_idle_check(std::min(Clock::now() + config_.connect_timeout, last_rx_ + config_.heartbeat_timeout));
    if (rx_len_ > 0) consume_input();
    if (!finished_) do_read();
}

// ---- reading ------------------------------------------------------------------------

void Connection::do_read() {
    const std::size_t want = std::max(rx_needed_, rx_len_ + 512);
    if (rx_.size() < want) rx_.resize(std::max(want, rx_.size() * 2));
    socket().async_read_some(net::buffer(rx_.data() + rx_len_, rx_.size() - rx_len_),
                             beast::bind_front_handler(&Connection::on_read, shared_from_this()));
}

void Connection::on_read(beast::error_code ec, std::size_t bytes) {
    if (ec) return finish();
    last_rx_ = Clock::now();
    rx_len_ += bytes;
    consume_input();
    if (finished_) return;
    if (move_to_) return move_home();
    do_read();
}

void Connection::consume_input() {
    if (discard_input_) {
        rx_len_ = 0;
        return;
    }
    std::size_t at = 0;
    rx_needed_ = 0;
    if (rx_skip_ > 0) {
        at = std::min(rx_skip_, rx_len_);
        rx_skip_ -= at;
    }
    while (true) {
        ws::FrameHead head;
        if (ws::read_header(rx_.data() + at, rx_len_ - at, head) == ws::HeadResult::incomplete) break;
        if (!head.masked || head.reserved_bits) {
            fail_protocol(ws::close_protocol_error);
            return;
        }
        if (head.payload_bytes > config_.max_frame_bytes) {
            // Refused unread; what follows it (the answer to the close) is still read.
            {
                std::lock_guard lock(mutex_);
                begin_close_locked(ws::close_too_big, proto::close_reason::malformed, false);
            }
            const std::uint64_t whole = head.header_bytes + head.payload_bytes;
            const std::size_t here = rx_len_ - at;
            if (whole <= here) {
                at += static_cast<std::size_t>(whole);
                continue;
            }
            rx_skip_ = static_cast<std::size_t>(whole - here);
            at = rx_len_;
            break;
        }
        const std::size_t whole = head.header_bytes + static_cast<std::size_t>(head.payload_bytes);
        if (rx_len_ - at < whole) {
            rx_needed_ = whole;
            break;
        }
        unsigned char* payload = rx_.data() + at + head.header_bytes;
        ws::unmask(payload, static_cast<std::size_t>(head.payload_bytes), head.mask);
        at += whole;
        if (!on_ws_frame(head, payload) || discard_input_) {
            rx_len_ = 0;
            return;
        }
    }
    if (at > 0) {
        std::memmove(rx_.data(), rx_.data() + at, rx_len_ - at);
        rx_len_ -= at;
    }
    // A large frame passed: give its memory back.
    if (rx_len_ == 0 && rx_needed_ == 0 && rx_.size() > 16 * kReadBufferBytes) {
        rx_.assign(kReadBufferBytes, 0);
        rx_.shrink_to_fit();
    }
}

bool Connection::on_ws_frame(const ws::FrameHead& head, unsigned char* payload) {
    const auto n = static_cast<std::size_t>(head.payload_bytes);
    const std::string_view data(reinterpret_cast<const char*>(payload), n);
    if (ws::is_control(head.op) && (!head.fin || n > 125)) {
        fail_protocol(ws::close_protocol_error);
        return false;
    }
    switch (head.op) {
        case ws::Opcode::text:
            if (in_message_) break;
            if (head.fin) {
                deliver(data);
            } else {
                in_message_ = true;
                message_.assign(data);
            }
            return true;
        case ws::Opcode::continuation:
            if (!in_message_) break;
            if (!message_too_long_ && message_.size() + n > config_.max_frame_bytes) {
                // Refused; its remaining fragments pass unread, the answer to the close does not.
                std::lock_guard lock(mutex_);
                begin_close_locked(ws::close_too_big, proto::close_reason::malformed, false);
                message_too_long_ = true;
                message_.clear();
                message_.shrink_to_fit();
            }
            if (message_too_long_) {
                if (head.fin) in_message_ = message_too_long_ = false;
                return true;
            }
            message_.append(data);
            if (head.fin) {
                in_message_ = false;
                deliver(message_);
                message_.clear();
                message_.shrink_to_fit();
            }
            return true;
        case ws::Opcode::binary:
            close(proto::close_reason::malformed);
            return true;
        case ws::Opcode::ping: {
            std::lock_guard lock(mutex_);
            if (fd_open_ && !closing_) push_locked(ws::Opcode::pong, shared_text(std::string(data)), false);
            return true;
        }
        case ws::Opcode::pong:
            return true;
        case ws::Opcode::close: {
            if (n == 1) break;
            bool answer = false;
            {
                std::lock_guard lock(mutex_);
                if (!closing_) {
                    // The client says goodbye: answer in kind, then end.
                    const std::uint16_t code = n >= 2 ? static_cast<std::uint16_t>((payload[0] << 8) | payload[1])
                                                      : ws::close_normal;
                    begin_close_locked(code, {}, true);
                    answer = true;
                }
            }
            if (!answer) finish();  // the answer to our own close
            discard_input_ = true;
            return false;
        }
    }
    fail_protocol(ws::close_protocol_error);
    return false;
}

void Connection::deliver(std::string_view text) {
    if (hub_told_) return;  // closing: what it still sends counts for nothing, not even as a sign of life
    if (!ws::valid_utf8(text)) {
        fail_protocol(ws::close_bad_payload);
        return;
    }
    owner_.hub().on_frame(shared_from_this(), text);
}

void Connection::fail_protocol(std::uint16_t code) {
    std::lock_guard lock(mutex_);
    begin_close_locked(code, proto::close_reason::malformed, false);
    discard_input_ = true;
}

// ---- writing ------------------------------------------------------------------------

void Connection::send(Frame frame) {
    std::lock_guard lock(mutex_);
    if (closing_ || !fd_open_) return;
    if (queued_bytes_ + frame->size() > config_.send_queue_bytes) {
        // A reader this slow would hold memory without bound: drop it, keep its seat.
        begin_close_locked(ws::close_policy, proto::close_reason::send_queue_full, false, true);
        return;
    }
    push_locked(ws::Opcode::text, std::move(frame), false);
}

void Connection::close(std::string_view reason) {
    std::lock_guard lock(mutex_);
    if (closing_ || !fd_open_) return;
    const bool farewell = reason == proto::close_reason::disconnected || reason == proto::close_reason::server_stopping;
    begin_close_locked(farewell ? ws::close_normal : ws::close_policy, reason, false);
}

void Connection::begin_close_locked(std::uint16_t code, std::string_view reason, bool then_finish,
                                    bool drop_queued) {
    if (closing_ || !fd_open_) return;
    closing_ = true;
    if (drop_queued) {
        // Frames not yet started are dropped; one partly written must be completed first.
        std::size_t keep = in_flight_;
        if (keep == 0 && !queue_.empty() && queue_.front().written > 0) keep = 1;
        while (queue_.size() > keep) {
            queued_bytes_ -= queue_.back().size() - queue_.back().written;
            queue_.pop_back();
        }
    }
    push_locked(ws::Opcode::close, shared_text(ws::close_payload(code, reason)), then_finish);
    net::post(*home_, [self = shared_from_this()] { self->on_closing(); });
}

void Connection::push_locked(ws::Opcode op, Frame payload, bool then_finish) {
    Out out;
    out.head_bytes = static_cast<std::uint8_t>(ws::write_header(out.head, op, payload->size()));
    out.payload = std::move(payload);
    out.then_finish = then_finish;
    queued_bytes_ += out.size();
    queue_.push_back(std::move(out));
    if (writing_ || flush_posted_) return;  // the frame goes out with the ones before it
    // Sent once the handlers this thread has ready now have run, so that frames
    // made for one client in one round (both members writing at once) leave in one send.
    flush_posted_ = true;
    net::io_context* here = current_io_context;
    auto flush = [self = shared_from_this()] { self->flush(); };
    net::post(here ? *here : *home_, std::move(flush));
}

void Connection::flush() {
    bool end = false;
    bool hand_over = false;
    net::io_context* h = nullptr;
    {
        std::lock_guard lock(mutex_);
        h = home_;
        flush_posted_ = false;
        if (!fd_open_ || writing_) return;
        while (!queue_.empty() && !end) {
            // The waiting frames, straight from their shared payloads.
            iovec iov[2 * kGatherFrames];
            int parts = 0;
            std::size_t total = 0;
            gather_locked([&](const void* data, std::size_t size) {
                iov[parts++] = {const_cast<void*>(data), size};
                total += size;
            });
            msghdr msg{};
            msg.msg_iov = iov;
            msg.msg_iovlen = static_cast<std::size_t>(parts);
            const ssize_t sent = ::sendmsg(fd_, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // The link is broken; the read side notices too, but end it now.
                closing_ = true;
                end = true;
                break;
            }
            end = consume_written_locked(sent > 0 ? static_cast<std::size_t>(sent) : 0);
            if (static_cast<std::size_t>(std::max<ssize_t>(sent, 0)) < total) {
                // The socket is full: the connection's own thread waits until it can take more.
                if (!end && !queue_.empty()) hand_over = writing_ = true;
                break;
            }
        }
    }
    if (end) {
        net::post(*h, [self = shared_from_this()] { self->finish(); });
    } else if (hand_over) {
        net::post(*h, [self = shared_from_this()] { self->do_write(); });
    }
}

template <class Part>
std::size_t Connection::gather_locked(Part part) const {
    std::size_t frames = 0;
    for (const Out& out : queue_) {
        if (frames == kGatherFrames) break;
        ++frames;
        std::size_t skip = out.written;
        if (skip < out.head_bytes) part(out.head + skip, out.head_bytes - skip);
        skip = skip > out.head_bytes ? skip - out.head_bytes : 0;
        if (skip < out.payload->size()) part(out.payload->data() + skip, out.payload->size() - skip);
    }
    return frames;
}

bool Connection::consume_written_locked(std::size_t bytes) {
    bool end = false;
    while (!queue_.empty()) {
        Out& out = queue_.front();
        const std::size_t left = out.size() - out.written;
        if (bytes < left) {
            out.written += bytes;
            queued_bytes_ -= bytes;
            break;
        }
        bytes -= left;
        queued_bytes_ -= left;
        end = end || out.then_finish;
        queue_.pop_front();
    }
    return end;
}

void Connection::do_write() {
    if (away_from_home([self = shared_from_this()] { self->do_write(); })) return;
    {
        std::lock_guard lock(mutex_);
        if (!fd_open_ || queue_.empty()) {
            if (!fd_open_) {
                queue_.clear();
                queued_bytes_ = 0;
            }
            writing_ = false;
            return;
        }
        gather_.clear();
        in_flight_ = gather_locked([&](const void* data, std::size_t size) { gather_.emplace_back(data, size); });
    }
    socket().async_write_some(gather_, beast::bind_front_handler(&Connection::on_write, shared_from_this()));
}

void Connection::on_write(beast::error_code ec, std::size_t bytes) {
    bool again = false;
    bool end = false;
    {
        std::lock_guard lock(mutex_);
        in_flight_ = 0;
        if (ec) {
            queue_.clear();
            queued_bytes_ = 0;
            writing_ = false;
            closing_ = true;
            end = true;
        } else {
            end = consume_written_locked(bytes);
            again = !queue_.empty() && !end && fd_open_;
            if (!again) writing_ = false;
        }
    }
    if (end) return finish();
    if (again) do_write();
}

// ---- closing ------------------------------------------------------------------------

void Connection::on_closing() {
    if (away_from_home([self = shared_from_this()] { self->on_closing(); })) return;
    if (hub_told_ || finished_) return;
    hub_told_ = true;
    // The seat is paused (or given up) now, not once a reader that takes nothing
    // finally lets the socket go.
    if (opened_) owner_.hub().on_closed(shared_from_this());
    timer_.expires_after(config_.close_grace);
    timer_.async_wait([weak = std::weak_ptr<Connection>(shared_from_this())](beast::error_code ec) {
        auto c = weak.lock();
        if (ec || !c) return;
        c->finish();  // no answer to the close, or the close frame is stuck behind data the client does not read
    });
}

void Connection::arm_idle_check(Clock::time_point at) {
    // The timer holds the close's grace once closing began: arming it again
    // would cancel that wait, and the connection would never be let go. (A
    // close can reach a connection that is just moving to another thread,
    // before the move's own arming runs.)
    if (hub_told_ || finished_) return;
    timer_.expires_at(at);
    timer_.async_wait([weak = std::weak_ptr<Connection>(shared_from_this())](beast::error_code ec) {
        auto c = weak.lock();
        if (ec || !c || c->hub_told_ || c->finished_) return;
        const auto now = Clock::now();
        // A client sends at least a heartbeat a second: silence this long is a dead link.
        const auto silent_after = c->last_rx_ + c->config_.heartbeat_timeout;
        if (now >= silent_after) return c->finish();
        const auto verdict = c->owner_.hub().idle_check(*c, now);
        if (!verdict.close_reason.empty()) return c->close(verdict.close_reason);
        c->arm_idle_check(std::min(verdict.next_check, silent_after));
    });
}

void Connection::finish() {
    if (away_from_home([self = shared_from_this()] { self->finish(); })) return;
    if (finished_) return;
    finished_ = true;
    timer_.cancel();
    if (opened_ && !hub_told_) owner_.hub().on_closed(shared_from_this());
    hub_told_ = true;
    std::lock_guard lock(mutex_);
    closing_ = true;
    fd_open_ = false;
    if (in_flight_ == 0) {
        queue_.clear();
        queued_bytes_ = 0;
    }
    beast::error_code ignored;
    socket().shutdown(tcp::socket::shutdown_both, ignored);
    socket().close(ignored);
}

}  // namespace

void run_io_thread(net::io_context& context) {
    current_io_context = &context;
    context.run();
    current_io_context = nullptr;
}

void start_connection(net::io_context& home, tcp::socket socket, net::ip::address peer, ConnectionOwner& owner) {
    std::make_shared<Connection>(home, std::move(socket), std::move(peer), owner)->run();
}

}  // namespace rooms
