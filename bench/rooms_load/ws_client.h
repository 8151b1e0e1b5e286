#pragma once
// A lean WebSocket client for the room service's load drivers: plain
// non-blocking sockets, one epoll loop per thread, frames masked as a client
// must mask them, no timers and no allocation per frame once warm. It costs
// the driver little CPU, so the driver takes less from the cores the service
// runs on, and it can report when the kernel took in the bytes of each read
// (SO_TIMESTAMPING): a round trip then splits into the time the reply took to
// come back (service, loopback) and the time it waited in the driver's own
// socket for the driver to get to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <netinet/in.h>

namespace bench {

// Nanoseconds on CLOCK_REALTIME, the clock the kernel stamps receptions with.
std::int64_t wall_ns();

class Loop;

class WsClient {
public:
    struct Events {
        virtual ~Events() = default;
        virtual void on_open(WsClient& c) = 0;
        // `kernel_rx_ns`: when the kernel received the last bytes of the read that
        // completed this frame (0 when receptions are not stamped).
        virtual void on_text(WsClient& c, std::string_view text, std::int64_t kernel_rx_ns) = 0;
        virtual void on_closed(WsClient& c, const char* why) = 0;
    };

    WsClient(Loop& loop, Events& events);
    ~WsClient();
    WsClient(const WsClient&) = delete;
    WsClient& operator=(const WsClient&) = delete;

    // On the loop's thread: connects to `to` (from the address `source`, any
    // port, when it is not 0) and upgrades to WebSocket on `path`.
    void start(const sockaddr_in& to, in_addr_t source, const std::string& host, const std::string& path);
    // On the loop's thread. A frame the socket does not take at once waits.
    void send_text(std::string_view text);
    void close_now();
    // Stamps every read from now on with the kernel's reception time.
    void stamp_receptions();

    bool is_open() const { return state_ == State::open; }
    Loop& loop() { return loop_; }
    std::size_t tx_waiting() const { return tx_.size() - tx_at_; }

private:
    friend class Loop;
    enum class State { idle, connecting, upgrading, open, closed };

    void on_ready(std::uint32_t events);
    void on_connected();
    void read_available();
    void take_input(std::int64_t stamp);
    bool take_frames(std::int64_t stamp);
    void send_raw(const char* data, std::size_t size);
    void flush_tx();
    void fail(const char* why);
    void watch_writes(bool on);

    Loop& loop_;
    Events& events_;
    int fd_ = -1;
    State state_ = State::idle;
    bool stamped_ = false;
    bool watching_writes_ = false;
    std::uint32_t mask_seed_;
    std::string request_;
    std::vector<char> rx_;
    std::size_t rx_len_ = 0;
    std::string tx_;
    std::size_t tx_at_ = 0;
    std::string frame_;  // scratch for the frame being built
};

// One thread's event loop over its clients.
class Loop {
public:
    Loop();
    ~Loop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs `fn` on the loop's thread soon. Any thread.
    void post(std::function<void()> fn);
    // Runs until stop(); call from the thread that owns the loop.
    void run();
    void stop();

private:
    friend class WsClient;
    void watch(int fd, WsClient* c, std::uint32_t events, bool add);
    void unwatch(int fd);

    int epoll_fd_ = -1;
    int wake_fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::mutex tasks_mutex_;
    std::vector<std::function<void()>> tasks_;
};

// Lifts the soft limit on open descriptors to at least `want` (and the hard
// limit too when the process may). Returns the soft limit in force afterwards.
std::size_t raise_descriptor_limit(std::size_t want);

}  // namespace bench
