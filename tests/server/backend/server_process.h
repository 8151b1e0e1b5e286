/*
 * Forks, runs the server binary on a port the system picks, and learns that port from the READY
 * line on the child's standard output. The constructor blocks until that line or the end of the
 * output, so a finished constructor with port() at 0 means the server did not start. The
 * destructor ends a child that is still running.
 */
#pragma once
// padlark-server as its own process, started and killed like an operator would.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace backend::testing {

class ServerProcess {
public:
    ServerProcess(const std::string& data_dir, const std::string& config) {
        int out[2];
        EXPECT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            const std::string binary = std::string(PADLARK_BINARY_DIR) + "/app/padlark-server";
            ::execl(binary.c_str(), binary.c_str(), "--port", "0", "--no-rooms", "--data", data_dir.c_str(), "--config",
                    config.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        FILE* in = ::fdopen(out[0], "r");
        char line[256] = {};
        while (std::fgets(line, sizeof line, in))
            if (std::strncmp(line, "READY ", 6) == 0) break;
        int pid = 0, port = 0;
        if (std::sscanf(line, "READY %d %d", &pid, &port) == 2) port_ = port;
        ::fclose(in);
    }
    ~ServerProcess() {
        if (pid_ > 0) kill(SIGTERM);
    }
    // Returns only once the child has exited and been reaped. Setting pid_ to -1 keeps the
    // destructor from signalling it again.
    void kill(int signal) {
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace backend::testing
