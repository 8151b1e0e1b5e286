#pragma once
// The room service the load drivers run in child processes of their own: its
// settings for a load, a fork that reports the port and node id it serves on,
// and a stop through a pipe. Shared by rooms_load and rooms_chaos.
#include "server/rooms/room_server.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rooms_bench {

// The service's settings for a load: it sends far faster than a game, so the
// per-connection rate limit and the heartbeat check (the drivers send no
// pings) are lifted, and every load client connects from 127.0.0.1.
inline rooms::RoomServerConfig load_config(const std::string& session_key, int threads) {
    rooms::RoomServerConfig c;
    c.session_key = session_key;
    c.threads = threads;
    c.messages_per_second = 1e9;
    c.message_burst = 1e9;
    c.heartbeat_timeout = std::chrono::milliseconds(600000);
    c.max_connections_per_address = c.max_connections;
    return c;
}

struct ServiceChild {
    int pid = 0;
    int port = 0;
    int stop_fd = -1;
    std::string node_id;  // with several nodes
};

// Write ends of the stop pipes of the services running: a service forked later
// must not hold them, or closing one would never reach its service.
inline std::vector<int>& stop_fds() {
    static std::vector<int> fds;
    return fds;
}

// Forks a service with `config`; `in_child` runs in the child first (pinning, a session).
inline ServiceChild spawn_service(const rooms::RoomServerConfig& config,
                                  const std::function<void()>& in_child = {}) {
    int port_pipe[2], stop_pipe[2];
    // Close-on-exec: a program started later (redis-server) must not hold them either.
    if (pipe2(port_pipe, O_CLOEXEC) != 0 || pipe2(stop_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(port_pipe[0]);
        close(stop_pipe[1]);
        for (int fd : stop_fds()) close(fd);
        if (in_child) in_child();
        {
            rooms::RoomServer server(config);
            const int port = server.start();
            char node[17] = {};
            std::snprintf(node, sizeof node, "%s", server.node_id().c_str());
            if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
            if (write(port_pipe[1], node, sizeof node) != sizeof node) _exit(1);
            char byte;
            while (read(stop_pipe[0], &byte, 1) > 0) {
            }
            server.stop();
        }
        _exit(0);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    ServiceChild child;
    child.pid = pid;
    child.stop_fd = stop_pipe[1];
    stop_fds().push_back(child.stop_fd);
    char node[17] = {};
    if (read(port_pipe[0], &child.port, sizeof child.port) != sizeof child.port ||
        read(port_pipe[0], node, sizeof node) != sizeof node)
        throw std::runtime_error("service did not start");
    child.node_id = node;
    close(port_pipe[0]);
    return child;
}

inline void stop_service(ServiceChild& c) {
    auto& fds = stop_fds();
    fds.erase(std::remove(fds.begin(), fds.end(), c.stop_fd), fds.end());
    close(c.stop_fd);
    int status = 0;
    waitpid(c.pid, &status, 0);
}

inline void stop_services(std::vector<ServiceChild>& nodes) {
    for (auto& c : nodes) stop_service(c);
}

// Polls `done` every millisecond for at most `timeout_s` seconds.
inline bool wait_for(const std::function<bool()>& done, int timeout_s) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace rooms_bench
