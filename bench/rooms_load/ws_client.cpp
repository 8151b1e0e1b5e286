/*
 * Drives many non-blocking WebSocket client connections from one epoll thread. Loop::run waits on
 * the sockets and hands readiness to WsClient::on_ready, which takes a connection from connecting
 * through upgrading to open. Received bytes gather in rx_, are cut into frames there and reach the
 * owner through Events; outgoing bytes go straight to the socket, and what it does not accept
 * waits in tx_. Client state has no lock, so once a client is watched, calls to it belong on the
 * loop's thread; other threads go through post.
 */
#include "bench/rooms_load/ws_client.h"

#include "server/rooms/ws_frames.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/net_tstamp.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace bench {

namespace ws = rooms::ws;

namespace {

// Reads the kernel's software reception stamp from a recvmsg control block.
std::int64_t reception_stamp(msghdr& msg) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPING) {
            // The kernel passes three timespecs in this message, and the software stamp is the
            // first. For example, 5 s and 20 ns become 5000000020.
            timespec ts[3];
            std::memcpy(ts, CMSG_DATA(c), sizeof ts);
            return static_cast<std::int64_t>(ts[0].tv_sec) * 1000000000 + ts[0].tv_nsec;
        }
    }
    return 0;
}

constexpr std::size_t kReadChunk = 16 * 1024;
// An upgrade reply longer than this with no blank line yet fails the connection.
constexpr std::size_t kMaxUpgradeReply = 8 * 1024;

}  // namespace

// Uses the realtime clock, which the kernel's software reception stamps also use, so the two can
// be subtracted.
std::int64_t wall_ns() {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// ---- client -------------------------------------------------------------------------

WsClient::WsClient(Loop& loop, Events& events)
    : loop_(loop), events_(events), mask_seed_(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this) >> 4) | 1u) {}

WsClient::~WsClient() {
    if (fd_ >= 0) ::close(fd_);
}

// `source` is in network byte order; 0 leaves the choice of local address to the kernel.
void WsClient::start(const sockaddr_in& to, in_addr_t source, const std::string& host, const std::string& path) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return fail("socket failed (descriptor limit?)");
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (source != 0) {
        // Many loopback source addresses: the ephemeral ports of one address are
        // shared with everything else on the machine and would run short.
        ::setsockopt(fd_, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        // The port stays 0, and with the option above the kernel picks it at connect, when the
        // destination is known too.
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = source;
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0) return fail("bind failed");
    }
    request_ = "GET " + path + " HTTP/1.1\r\nHost: " + host +
               "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    state_ = State::connecting;
    const int r = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (r != 0 && errno != EINPROGRESS) return fail("connect failed");
    // Writability is what signals the end of a non-blocking connect. The flag is set by hand
    // because watch_writes only modifies a descriptor that is already registered.
    loop_.watch(fd_, this, EPOLLIN | EPOLLOUT, true);
    watching_writes_ = true;
}

// Needs the socket that start creates. If the option is refused, stamped_ stays false and on_text
// gets a stamp of 0.
void WsClient::stamp_receptions() {
    if (fd_ < 0 || stamped_) return;
    const int flags = SOF_TIMESTAMPING_RX_SOFTWARE | SOF_TIMESTAMPING_SOFTWARE;
    stamped_ = ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPING, &flags, sizeof flags) == 0;
}

void WsClient::on_ready(std::uint32_t events) {
    // An event fetched in the same batch can still arrive after an earlier handler closed this
    // client.
    if (state_ == State::closed) return;
    if (state_ == State::connecting) {
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
        return on_connected();
    }
    if ((events & EPOLLOUT) && tx_waiting() > 0) flush_tx();
    if (state_ == State::closed) return;
    // Errors and hang-ups take the read path as well: recvmsg then returns the error or 0, and
    // that becomes a fail with its reason.
    if (events & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP)) read_available();
    if (state_ != State::closed && watching_writes_ && tx_waiting() == 0) watch_writes(false);
}

void WsClient::on_connected() {
    // Writability only says the connect has ended; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail("connect refused");
    state_ = State::upgrading;
    send_raw(request_.data(), request_.size());
    // The swap gives the memory back, where clear would keep it for the life of each connection.
    std::string().swap(request_);
    if (state_ != State::closed && tx_waiting() == 0) watch_writes(false);
}

void WsClient::read_available() {
    while (state_ != State::closed) {
        // rx_.size() is the space and rx_len_ the bytes that count. With 5000 bytes left over the
        // buffer grows to at least 21384, so a read always has 16 KiB of room.
        if (rx_.size() < rx_len_ + kReadChunk) rx_.resize(rx_len_ + kReadChunk);
        const std::size_t room = rx_.size() - rx_len_;
        iovec iov{rx_.data() + rx_len_, room};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        if (stamped_) {
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
        }
        const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
        if (n == 0) return fail("closed by the service");
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            return fail("read failed");
        }
        rx_len_ += static_cast<std::size_t>(n);
        // All frames completed by this read share its one stamp.
        take_input(stamped_ ? reception_stamp(msg) : 0);
        // A short read emptied the socket: no need to ask again and hear EAGAIN.
        if (static_cast<std::size_t>(n) < room) return;
    }
}

void WsClient::take_input(std::int64_t stamp) {
    if (state_ == State::upgrading) {
        const std::string_view in(rx_.data(), rx_len_);
        const auto end = in.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            if (rx_len_ > kMaxUpgradeReply) fail("upgrade reply too long");
            return;
        }
        if (in.substr(0, 12) != "HTTP/1.1 101") return fail("upgrade refused");
        // Bytes after the blank line are already frames that came with the reply, so they move to
        // the front and are parsed below.
        const std::size_t head = end + 4;
        std::memmove(rx_.data(), rx_.data() + head, rx_len_ - head);
        rx_len_ -= head;
        state_ = State::open;
        events_.on_open(*this);
    }
    // Tested afresh because on_open may have closed the client.
    if (state_ == State::open) take_frames(stamp);
}

// Hands over each whole frame and keeps a partial one for the next read. With 300 bytes holding
// two frames of 120, `at` ends at 240 and the last 60 move to the front. Returns false once the
// client is closed.
bool WsClient::take_frames(std::int64_t stamp) {
    std::size_t at = 0;
    while (state_ == State::open) {
        ws::FrameHead head;
        const auto* data = reinterpret_cast<const unsigned char*>(rx_.data()) + at;
        if (ws::read_header(data, rx_len_ - at, head) == ws::HeadResult::incomplete) break;
        // Checked before waiting for the body, so an oversized length cannot make rx_ grow. A
        // server must not mask its frames.
        if (head.masked || head.payload_bytes > (1u << 24)) {
            fail("malformed frame from the service");
            return false;
        }
        const std::size_t whole = head.header_bytes + static_cast<std::size_t>(head.payload_bytes);
        if (rx_len_ - at < whole) break;
        // Points into rx_, so it is valid only during on_text and ends early if the handler closes
        // the client.
        const std::string_view payload(rx_.data() + at + head.header_bytes, static_cast<std::size_t>(head.payload_bytes));
        at += whole;
        switch (head.op) {
            case ws::Opcode::text:
                events_.on_text(*this, payload, stamp);
                break;
            case ws::Opcode::ping: {
                // Answered with a pong carrying the same bytes.
                std::string copy(payload);
                frame_.clear();
                frame_.push_back(static_cast<char>(0x8a));
                frame_.push_back(static_cast<char>(0x80 | copy.size()));
                frame_.append(4, '\0');
                frame_ += copy;
                send_raw(frame_.data(), frame_.size());
                break;
            }
            case ws::Opcode::close:
                fail("closed by the service");
                return false;
            default:
                break;
        }
    }
    // Closing has released rx_ and zeroed rx_len_, so the move below would underflow.
    if (state_ == State::closed) return false;
    if (at > 0) {
        std::memmove(rx_.data(), rx_.data() + at, rx_len_ - at);
        rx_len_ -= at;
    }
    return true;
}

// Text sent before the upgrade completes or after closing is dropped silently.
void WsClient::send_text(std::string_view text) {
    if (state_ != State::open) return;
    // A client masks every frame; a cheap generator is enough for a load driver.
    mask_seed_ ^= mask_seed_ << 13;
    // These xorshift steps never turn a nonzero seed into zero, and the constructor sets the
    // lowest bit.
    mask_seed_ ^= mask_seed_ >> 17;
    mask_seed_ ^= mask_seed_ << 5;
    unsigned char mask[4];
    std::memcpy(mask, &mask_seed_, 4);
    frame_.clear();
    frame_.push_back(static_cast<char>(0x81));
    const std::size_t n = text.size();
    // Lengths below 126 fit in the second byte; longer ones put 126 or 127 there and follow in
    // big-endian order. A length of 300 is sent as 126, 1, 44.
    if (n < 126) {
        frame_.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xffff) {
        frame_.push_back(static_cast<char>(0x80 | 126));
        frame_.push_back(static_cast<char>(n >> 8));
        frame_.push_back(static_cast<char>(n & 0xff));
    } else {
        frame_.push_back(static_cast<char>(0x80 | 127));
        for (int i = 0; i < 8; ++i) frame_.push_back(static_cast<char>(static_cast<std::uint64_t>(n) >> (56 - 8 * i)));
    }
    frame_.append(reinterpret_cast<const char*>(mask), 4);
    const std::size_t body = frame_.size();
    frame_ += text;
    // Masking is an XOR, so the unmasking routine also applies it.
    ws::unmask(reinterpret_cast<unsigned char*>(frame_.data() + body), n, mask);
    send_raw(frame_.data(), frame_.size());
}

void WsClient::send_raw(const char* data, std::size_t size) {
    // New bytes must queue behind waiting ones, or they would land in the middle of an earlier
    // frame.
    if (tx_waiting() > 0) {
        tx_.append(data, size);
        return;
    }
    const ssize_t n = ::send(fd_, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return fail("write failed");
    const std::size_t sent = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (sent == size) return;
    // If 200 of 500 bytes went out, the last 300 wait here for flush_tx.
    tx_.assign(data + sent, size - sent);
    tx_at_ = 0;
    watch_writes(true);
}

void WsClient::flush_tx() {
    while (tx_waiting() > 0) {
        const ssize_t n = ::send(fd_, tx_.data() + tx_at_, tx_waiting(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            return fail("write failed");
        }
        tx_at_ += static_cast<std::size_t>(n);
    }
    tx_.clear();
    tx_at_ = 0;
}

// Write interest is on only while bytes wait: an idle socket is nearly always writable and would
// wake the loop on every wait.
void WsClient::watch_writes(bool on) {
    if (watching_writes_ == on || fd_ < 0) return;
    watching_writes_ = on;
    loop_.watch(fd_, this, on ? (EPOLLIN | EPOLLOUT) : EPOLLIN, false);
}

// Closes without telling events_; fail is the path that reports.
void WsClient::close_now() {
    if (state_ == State::closed) return;
    state_ = State::closed;
    if (fd_ >= 0) {
        loop_.unwatch(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    std::vector<char>().swap(rx_);
    rx_len_ = 0;
}

void WsClient::fail(const char* why) {
    // Keeps on_closed to one call per connection, even when several steps fail in turn.
    if (state_ == State::closed) return;
    close_now();
    events_.on_closed(*this, why);
}

// ---- loop ---------------------------------------------------------------------------

Loop::Loop() {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (epoll_fd_ < 0 || wake_fd_ < 0) throw std::runtime_error("epoll/eventfd failed");
    epoll_event ev{};
    ev.events = EPOLLIN;
    // A null pointer marks the wake descriptor; sockets carry their client.
    ev.data.ptr = nullptr;
    ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
}

Loop::~Loop() {
    ::close(wake_fd_);
    ::close(epoll_fd_);
}

// Callable from any thread; `fn` runs on the loop's thread. It is queued before the wake-up, so
// the woken loop finds it.
void Loop::post(std::function<void()> fn) {
    {
        std::lock_guard lock(tasks_mutex_);
        tasks_.push_back(std::move(fn));
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write(wake_fd_, &one, sizeof one);
}

void Loop::stop() {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto w = ::write(wake_fd_, &one, sizeof one);
}

void Loop::run() {
    epoll_event events[256];
    std::vector<std::function<void()>> batch;
    while (!stopping_.load(std::memory_order_relaxed)) {
        // The 100 ms limit also bounds how long a stop can go unnoticed. A failed wait gives -1
        // and skips the event loop.
        const int n = ::epoll_wait(epoll_fd_, events, 256, 100);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.ptr == nullptr) {
                // One read resets the counter, so several posts may cost a single wake-up.
                std::uint64_t count;
                [[maybe_unused]] const auto r = ::read(wake_fd_, &count, sizeof count);
                continue;
            }
            static_cast<WsClient*>(events[i].data.ptr)->on_ready(events[i].events);
        }
        {
            std::lock_guard lock(tasks_mutex_);
            // Tasks run after the lock is released, so a task may itself call post; that one runs
            // in the next round.
            batch.swap(tasks_);
        }
        for (auto& fn : batch) fn();
        batch.clear();
    }
}

void Loop::watch(int fd, WsClient* c, std::uint32_t events, bool add) {
    epoll_event ev{};
    ev.events = events | EPOLLRDHUP;
    ev.data.ptr = c;
    ::epoll_ctl(epoll_fd_, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
}

void Loop::unwatch(int fd) { ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr); }

// Returns the soft limit in force afterwards, which may be below `want`, or 0 if it cannot be
// read.
std::size_t raise_descriptor_limit(std::size_t want) {
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    if (lim.rlim_cur >= want) return lim.rlim_cur;
    rlimit next = lim;
    next.rlim_cur = want;
    if (next.rlim_max < want) next.rlim_max = want;  // allowed to root / CAP_SYS_RESOURCE only
    if (::setrlimit(RLIMIT_NOFILE, &next) != 0) {
        // Without the right to raise the hard limit, settle for it: wanting 100000 under a hard
        // limit of 4096 gives 4096.
        next = lim;
        next.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &next);
    }
    ::getrlimit(RLIMIT_NOFILE, &lim);
    return lim.rlim_cur;
}

}  // namespace bench
