/*
 * Talks to Redis through hiredis in two ways that share open_context(). RedisLink sends one
 * command at a time under its mutex, connects when a command first needs it and drops the
 * connection when no reply comes. RedisSubscriber has a thread that subscribes, then alternates
 * between handing out buffered messages and polling the socket, and starts over after a failure.
 * Its stop() sets a flag and signals both a condition variable and an eventfd, since the thread
 * may be waiting in pause() or in poll().
 */
#include "server/rooms/redis_link.h"

#include <hiredis/hiredis.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <csignal>
#include <cstdlib>

namespace rooms {

namespace {

// Splits whole seconds off because tv_usec has to stay below a million: 1500 ms becomes 1 s and
// 500000 us.
timeval to_timeval(std::chrono::milliseconds ms) {
    timeval tv{};
    tv.tv_sec = static_cast<long>(ms.count() / 1000);
    tv.tv_usec = static_cast<long>((ms.count() % 1000) * 1000);
    return tv;
}

// Copies the reply and, by recursion, its elements, so the result outlives freeReplyObject(). A
// null pointer, a nil reply and types without a case here come out as nil.
RedisReply convert(const redisReply* r) {
    RedisReply out;
    if (!r) return out;
    switch (r->type) {
        case REDIS_REPLY_INTEGER:
            out.type = RedisReply::Type::integer;
            out.integer = r->integer;
            break;
        case REDIS_REPLY_STRING:
        case REDIS_REPLY_STATUS:
            out.type = RedisReply::Type::text;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ERROR:
            out.type = RedisReply::Type::error;
            out.text.assign(r->str, r->len);
            break;
        case REDIS_REPLY_ARRAY:
            out.type = RedisReply::Type::array;
            out.elements.reserve(r->elements);
            for (std::size_t i = 0; i < r->elements; ++i) out.elements.push_back(convert(r->element[i]));
            break;
        default: break;
    }
    return out;
}

// A write to a Redis that went away raises SIGPIPE, which would end the whole
// service. Ignored unless the program set a handler of its own.
void ignore_sigpipe_once() {
    // A local static is initialised once even when several threads arrive together. The
    // sigaction() call with a null action only reads the current setting.
    static const bool done = [] {
        struct sigaction current {};
        if (sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) std::signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

}  // namespace

RedisLink::RedisLink(std::string where, std::chrono::milliseconds timeout, std::chrono::milliseconds retry_pause)
    : where_(std::move(where)), timeout_(timeout), retry_pause_(retry_pause) {
    ignore_sigpipe_once();
}

RedisLink::~RedisLink() {
    std::lock_guard lock(mutex_);
    drop_locked();
}

bool RedisLink::valid_address(const std::string& where) {
    if (where.rfind("unix:", 0) == 0) return where.size() > 5;
    const auto colon = where.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= where.size()) return false;
    // strtol() would take a sign, leading spaces or trailing letters, so digits are required
    // first.
    for (std::size_t i = colon + 1; i < where.size(); ++i)
        if (where[i] < '0' || where[i] > '9') return false;
    const long port = std::strtol(where.c_str() + colon + 1, nullptr, 10);
    return port > 0 && port < 65536;
}

// The caller holds mutex_. The null pointer is what makes connect_locked() open a new connection.
void RedisLink::drop_locked() {
    if (context_) redisFree(context_);
    context_ = nullptr;
}

namespace {

// A connection to `where`, its replies limited to `timeout`; null when Redis cannot be reached.
redisContext* open_context(const std::string& where, std::chrono::milliseconds timeout) {
    const timeval tv = to_timeval(timeout);
    redisContext* c = nullptr;
    if (where.rfind("unix:", 0) == 0) {
        c = redisConnectUnixWithTimeout(where.c_str() + 5, tv);
    } else {
        const auto colon = where.rfind(':');
        if (colon == std::string::npos) return nullptr;
        const std::string host = where.substr(0, colon);
        const int port = std::atoi(where.c_str() + colon + 1);
        c = redisConnectWithTimeout(host.c_str(), port, tv);
    }
    // hiredis can return a context whose connection failed, with err set; it still has to be
    // freed.
    if (!c || c->err) {
        if (c) redisFree(c);
        return nullptr;
    }
    // The same limit for every reply afterwards: a Redis that stalls is a failure, not a hang.
    redisSetTimeout(c, tv);
    if (c->connection_type == REDIS_CONN_TCP) redisEnableKeepAlive(c);
    return c;
}

}  // namespace

bool RedisLink::connect_locked() {
    if (context_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_attempt_) return false;
    // Set before the outcome is known, so the pause runs from the start of the attempt and follows
    // a success too.
    next_attempt_ = now + retry_pause_;
    context_ = open_context(where_, timeout_);
    if (!context_) return false;
    ++connections_;
    return true;
}

// The pointers refer into `args`, and the explicit lengths let arguments hold spaces or zero
// bytes.
std::optional<RedisReply> RedisLink::command(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lens;
    argv.reserve(args.size());
    lens.reserve(args.size());
    for (const auto& a : args) {
        argv.push_back(a.data());
        lens.push_back(a.size());
    }
    std::lock_guard lock(mutex_);
    // A connection made earlier may have died with a Redis that restarted since:
    // that failure is tried once more on a fresh connection. (The room index's
    // commands give the same result when run twice.)
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Only a connection from an earlier call earns a second attempt; a fresh one that fails
        // ends the loop.
        const bool reused = context_ != nullptr;
        if (!connect_locked()) break;
        auto* reply = static_cast<redisReply*>(
            redisCommandArgv(context_, static_cast<int>(argv.size()), argv.data(), lens.data()));
        if (!reply) {
            // I/O error or time-out: the context is unusable from here on.
            drop_locked();
            if (!reused) break;
            // Without this, a connection opened less than retry_pause_ ago would make
            // connect_locked() refuse the second attempt.
            next_attempt_ = {};
            continue;
        }
        RedisReply out = convert(reply);
        freeReplyObject(reply);
        // An error reply counts too: this says that Redis answered, not that the command
        // succeeded.
        healthy_ = true;
        return out;
    }
    healthy_ = false;
    return std::nullopt;
}

void RedisLink::reconnect_without_pause() {
    std::lock_guard lock(mutex_);
    next_attempt_ = {};
}

bool RedisLink::healthy() const {
    std::lock_guard lock(mutex_);
    return healthy_;
}

std::uint64_t RedisLink::connections_made() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

RedisSubscriber::RedisSubscriber(std::string where, std::string channel,
                                 std::function<void(const std::string&)> on_message)
    : where_(std::move(where)), channel_(std::move(channel)), on_message_(std::move(on_message)) {
    ignore_sigpipe_once();
    // Stays -1 if it cannot be made; stop() is then noticed when the poll times out.
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, because run() reads wake_fd_ without a lock.
    thread_ = std::thread([this] { run(); });
}

RedisSubscriber::~RedisSubscriber() {
    stop();
    if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Must not be called from `on_message`, where the thread would join itself. A later call finds
// nothing to join.
void RedisSubscriber::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (wake_fd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(wake_fd_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
}

// A zero span makes this a plain check of stopping_, which is how run() uses it in its loop
// conditions.
bool RedisSubscriber::pause(std::chrono::milliseconds span) {
    std::unique_lock lock(mutex_);
    return !cv_.wait_for(lock, span, [this] { return stopping_; });
}

void RedisSubscriber::run() {
    const std::chrono::milliseconds poll_every(200);
    while (pause(std::chrono::milliseconds(0))) {
        redisContext* c = open_context(where_, std::chrono::milliseconds(500));
        if (!c) {
            if (!pause(std::chrono::milliseconds(300))) return;
            continue;
        }
        const char* argv[] = {"SUBSCRIBE", channel_.c_str()};
        const std::size_t lens[] = {9, channel_.size()};
        auto* first = static_cast<redisReply*>(redisCommandArgv(c, 2, argv, lens));
        bool ok = first && first->type == REDIS_REPLY_ARRAY;
        if (first) freeReplyObject(first);
        while (ok && pause(std::chrono::milliseconds(0))) {
            // Replies already read with an earlier one wait in the reader's buffer.
            void* raw = nullptr;
            // REDIS_OK with a null `raw` means no complete reply is buffered: the loop ends and
            // polling begins. Any other status clears `ok` and leads to a reconnect.
            while (ok && (ok = redisGetReplyFromReader(c, &raw) == REDIS_OK) && raw) {
                auto* r = static_cast<redisReply*>(raw);
                // A published message arrives as three elements: "message", the channel and the
                // payload. Other replies are freed unused.
                if (r->type == REDIS_REPLY_ARRAY && r->elements == 3 && r->element[0]->type == REDIS_REPLY_STRING &&
                    std::string_view(r->element[0]->str, r->element[0]->len) == "message" &&
                    r->element[2]->type == REDIS_REPLY_STRING)
                    on_message_(std::string(r->element[2]->str, r->element[2]->len));
                freeReplyObject(r);
                raw = nullptr;
            }
            if (!ok) break;
            pollfd p[2] = {{c->fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            const int n = ::poll(p, wake_fd_ >= 0 ? 2 : 1, static_cast<int>(poll_every.count()));
            if (n < 0 && errno != EINTR) break;
            // A hang-up or error is read as well, so that the failed read ends the loop. A
            // time-out just leads back to the stop check.
            if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) && redisBufferRead(c) != REDIS_OK) break;
        }
        redisFree(c);
        // Spaces out reconnects, also when Redis accepts the connection but the subscription
        // fails.
        if (!pause(std::chrono::milliseconds(300))) return;
    }
}

}  // namespace rooms
