#pragma once
// A redis-server of the test's own: a unix socket in a fresh folder (no TCP
// port at all), nothing saved to disk, ended with the test process.
//
//   ThrowawayRedis redis;
//   if (!redis.start()) GTEST_SKIP() << redis.why();
//   config.redis = redis.where();
#include "server/rooms/redis_link.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace rooms::test {

class ThrowawayRedis {
public:
    ThrowawayRedis() = default;
    ThrowawayRedis(const ThrowawayRedis&) = delete;
    ThrowawayRedis& operator=(const ThrowawayRedis&) = delete;
    ~ThrowawayRedis() {
        kill_now();
        if (!dir_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(dir_, ignored);
        }
    }

    // False, with the reason in why(), when no redis-server could be started.
    bool start() {
        if (binary_.empty()) binary_ = find_binary();
        if (binary_.empty()) {
            why_ = "redis-server is not installed (scripts/install-deps installs it): multi-node room tests skipped";
            return false;
        }
        if (dir_.empty()) {
            char tmpl[] = "/tmp/padlark-redis.XXXXXX";
            if (!mkdtemp(tmpl)) {
                why_ = "cannot make a folder for redis-server";
                return false;
            }
            dir_ = tmpl;
        }
        const std::string socket = dir_ + "/s";
        std::vector<std::string> args{binary_,       "--port",      "0",  "--unixsocket", socket,
                                      "--unixsocketperm", "700",    "--save", "",  "--appendonly",
                                      "no",          "--dir",       dir_, "--logfile",  dir_ + "/log",
                                      "--daemonize", "no"};
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with the test, however the test ends, and holds none of its
            // sockets (a copy would keep a connection open that the test closed).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close_range(3, ~0U, 0);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(binary_.c_str(), argv.data());
            _exit(127);
        }
        if (pid_ < 0) {
            why_ = "fork failed";
            return false;
        }
        RedisLink probe(where(), std::chrono::milliseconds(200), std::chrono::milliseconds(20));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            if (auto r = probe.command({"PING"}); r && r->text == "PONG") return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                why_ = "redis-server exited at start (see " + dir_ + "/log)";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        why_ = "redis-server did not answer within 10 s";
        kill_now();
        return false;
    }

    // As a crash would: everything it held is gone.
    void kill_now() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        std::error_code ignored;
        std::filesystem::remove(dir_ + "/s", ignored);
    }

    std::string where() const { return "unix:" + dir_ + "/s"; }
    const std::string& why() const { return why_; }

private:
    static std::string find_binary() {
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/usr/sbin";
        dirs += ":/usr/bin:/usr/sbin";
        std::size_t start = 0;
        while (start <= dirs.size()) {
            const auto end = dirs.find(':', start);
            const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!dir.empty()) {
                const std::string candidate = dir + "/redis-server";
                if (access(candidate.c_str(), X_OK) == 0) return candidate;
            }
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return {};
    }

    std::string binary_;
    std::string dir_;
    std::string why_;
    pid_t pid_ = -1;
};

}  // namespace rooms::test
