/*
 * Tests whether a TCP connection can be made, without blocking the caller. The constructor parses
 * the address, opens a wake pipe and starts a detached worker, which resolves the host and tries
 * each address in turn until one connects, time runs out or the ping is cancelled. Worker and
 * owner meet only in a shared State, whose outcome is settled once, by the worker or by a poll
 * past the deadline. Destroying the Ping sets a flag and writes to the pipe, which wakes a waiting
 * connect.
 */
#include "platform/engine/ping.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace engine {

namespace {
enum Outcome : int { kRunning = 0, kSucceeded = 1, kFailed = 2 };
using Clock = std::chrono::steady_clock;
}  // namespace

// Start, deadline and the pipe ends are filled in before the worker starts and not changed
// afterwards, so they need no lock; the fields both threads write later are atomic.
struct Ping::State {
    Clock::time_point start;
    Clock::time_point deadline;
    // Whoever settles the outcome first (the worker, or a main-thread poll past
    // the deadline) wins; it never changes afterwards.
    std::atomic<int> outcome{kRunning};
    std::atomic<int> elapsed_ms{-1};
    std::atomic<bool> cancelled{false};
    int wake_read = -1;  // becomes readable when the Ping is destroyed
    int wake_write = -1;

    // Runs when the last owner lets go, so neither side can close a descriptor the other is still
    // using.
    ~State() {
        if (wake_read >= 0) ::close(wake_read);
        if (wake_write >= 0) ::close(wake_write);
    }

    void settle(int result) {
        int expected = kRunning;
        if (result == kSucceeded) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            // Stored before the outcome, so a reader that sees kSucceeded also sees the time. If
            // this success loses to a timeout, the time is set but time_ms() still gives -1.
            elapsed_ms.store(static_cast<int>(ms));
        }
        // The exchange works only while the outcome is kRunning, so a later call changes nothing.
        outcome.compare_exchange_strong(expected, result);
    }

    int remaining_ms() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // Never negative, because poll() takes a negative timeout as wait forever. Part
        // milliseconds are cut off, so under 1 ms left counts as 0.
        return left > 0 ? static_cast<int>(left) : 0;
    }
};

namespace {

// One non-blocking connect, waiting on the socket and on the wake pipe.
bool try_connect(Ping::State& state, const addrinfo& ai) {
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
    if (fd < 0) return false;
    bool ok = false;
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {state.wake_read, POLLIN, 0}};
        int n = 0;
        do {
            // A signal can interrupt the wait; each retry asks for the time left, so interruptions
            // do not extend the deadline.
            n = ::poll(fds, 2, state.remaining_ms());
        } while (n < 0 && errno == EINTR);
        // On a timeout n is 0, and on a cancel only the pipe is ready; both leave ok false.
        if (n > 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            int error = 0;
            socklen_t len = sizeof error;
            // A ready socket only means the attempt has ended; SO_ERROR tells whether it connected
            // or was refused.
            ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0;
        }
    }
    ::close(fd);
    return ok;
}

void run_ping(const std::shared_ptr<Ping::State>& state, const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // The lookup cannot be interrupted, so a cancel or deadline is noticed only after it returns.
    // Meanwhile is_done() settles a late ping by itself.
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        state->settle(kFailed);
        return;
    }
    bool ok = false;
    for (const addrinfo* ai = found; ai && !ok; ai = ai->ai_next) {
        // Checked before each address, so a cancelled ping does not go on to the remaining ones.
        if (state->cancelled.load() || state->remaining_ms() == 0) break;
        ok = try_connect(*state, *ai);
    }
    ::freeaddrinfo(found);
    // A connection made after the deadline counts as a failure, whether or not anyone has polled
    // yet.
    state->settle(ok && Clock::now() < state->deadline ? kSucceeded : kFailed);
}

}  // namespace

bool split_host_port(const std::string& host_port, std::string& host, std::string& port) {
    std::size_t colon = std::string::npos;
    if (!host_port.empty() && host_port.front() == '[') {
        // For "[::1]:8420" the bracket closes at index 4, so the host is "::1", the colon is at 5
        // and the port is "8420".
        const std::size_t close = host_port.find(']');
        if (close == std::string::npos || close + 1 >= host_port.size() || host_port[close + 1] != ':') return false;
        host = host_port.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = host_port.rfind(':');
        if (colon == std::string::npos) return false;
        host = host_port.substr(0, colon);
        if (host.find(':') != std::string::npos) return false;  // a bare IPv6 address needs brackets
    }
    port = host_port.substr(colon + 1);
    // At most five digits keeps std::stoi within int, the largest being 99999; the range check
    // below then rejects anything over 65535. The host and port outputs may already be written
    // when this returns false.
    if (host.empty() || port.empty() || port.size() > 5) return false;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
    }
    const int number = std::stoi(port);
    return number > 0 && number <= 65535;
}

Ping::Ping(std::string host_port, std::chrono::milliseconds timeout)
    : host_port_(std::move(host_port)), state_(std::make_shared<State>()) {
    state_->start = Clock::now();
    state_->deadline = state_->start + timeout;
    std::string host;
    std::string port;
    if (!split_host_port(host_port_, host, port)) {
        spdlog::warn("ping: '{}' is not host:port", host_port_);
        state_->settle(kFailed);
        return;
    }
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        spdlog::warn("ping: cannot create a pipe: {}", std::strerror(errno));
        state_->settle(kFailed);
        return;
    }
    // Both ends must be in the state before the thread starts, since the worker polls the read
    // end.
    state_->wake_read = pipe_fds[0];
    state_->wake_write = pipe_fds[1];
    try {
        // Detached: the worker owns a share of the state, so it may outlive us safely.
        std::thread(run_ping, state_, std::move(host), std::move(port)).detach();
    } catch (const std::system_error& e) {
        spdlog::warn("ping: cannot start a thread: {}", e.what());
        state_->settle(kFailed);
    }
}

Ping::~Ping() {
    // The flag stops the worker between addresses and the byte ends a wait in progress. Nothing
    // reads the byte, so the pipe stays readable and a wait that begins later also ends at once.
    state_->cancelled.store(true);
    if (state_->wake_write >= 0) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(state_->wake_write, &byte, 1);
    }
}

bool Ping::is_done() const {
    if (state_->outcome.load() != kRunning) return true;
    // The worker may settle in the same moment, so the outcome is read again below; either way it
    // is no longer kRunning.
    if (Clock::now() >= state_->deadline) state_->settle(kFailed);
    return state_->outcome.load() != kRunning;
}

bool Ping::succeeded() const { return is_done() && state_->outcome.load() == kSucceeded; }

int Ping::time_ms() const { return succeeded() ? state_->elapsed_ms.load() : -1; }

}  // namespace engine
