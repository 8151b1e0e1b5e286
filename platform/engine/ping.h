#pragma once
// A connection test: a TCP connect to host:port ("127.0.0.1:8420",
// "[::1]:8420", "example.org:80") made on a thread of its own, polled from the
// main thread through is_done(), which never blocks. The timeout covers the
// whole attempt, name lookup included; a ping past it reports failure even if
// the lookup is still stuck. The destructor never blocks: it cancels a pending
// connect and lets the thread finish on its own.
#include <chrono>
#include <memory>
#include <string>

namespace engine {

class Ping {
public:
    explicit Ping(std::string host_port, std::chrono::milliseconds timeout = std::chrono::seconds(3));
    ~Ping();
    Ping(const Ping&) = delete;
    Ping& operator=(const Ping&) = delete;

    // True once the connect succeeded, failed or ran out of time.
    bool is_done() const;
    bool succeeded() const;
    // Milliseconds from the start to the connection, or -1 unless it succeeded.
    int time_ms() const;
    const std::string& address() const { return host_port_; }

    struct State;  // shared with the worker thread

private:
    std::string host_port_;
    std::shared_ptr<State> state_;
};

// Splits "host:port" or "[v6]:port"; false when it is not of that form.
bool split_host_port(const std::string& host_port, std::string& host, std::string& port);

}  // namespace engine
