#include "platform/engine/ping.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using engine::Ping;
using namespace std::chrono_literals;

// A TCP socket bound to 127.0.0.1 on a free port; listening when asked.
struct LoopbackSocket {
    int fd = -1;
    int port = 0;
    explicit LoopbackSocket(bool listening, int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        port = ntohs(addr.sin_port);
        if (listening) ::listen(fd, backlog);
    }
    ~LoopbackSocket() { close(); }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
};

// Polls as the main loop would, with a generous bound so a fault fails instead of hanging.
bool wait_done(const Ping& ping) {
    for (int i = 0; i < 2000 && !ping.is_done(); ++i) std::this_thread::sleep_for(5ms);
    return ping.is_done();
}

TEST(Ping, ConnectsToAListeningPortAndFailsOnAClosedOne) {
    LoopbackSocket server(true);
    Ping ok(server.address());
    ASSERT_TRUE(wait_done(ok));
    EXPECT_TRUE(ok.succeeded());
    EXPECT_GE(ok.time_ms(), 0);

    LoopbackSocket unused(false);
    const std::string closed = unused.address();
    unused.close();  // nothing listens there now: the connect is refused
    Ping refused(closed);
    ASSERT_TRUE(wait_done(refused));
    EXPECT_FALSE(refused.succeeded());
    EXPECT_EQ(refused.time_ms(), -1);
}

TEST(Ping, MalformedAddressesFailAtOnce) {
    for (const char* address : {"", "127.0.0.1", "127.0.0.1:", ":80", "127.0.0.1:0", "127.0.0.1:70000",
                                "127.0.0.1:8x", "::1:80", "[::1]80"}) {
        SCOPED_TRACE(address);
        Ping ping(address);
        EXPECT_TRUE(ping.is_done());
        EXPECT_FALSE(ping.succeeded());
    }
}

TEST(Ping, AConnectThatHangsTimesOutAndCanBeAbandoned) {
    // A listener that never accepts, with its queue filled: further connects hang.
    LoopbackSocket server(true, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(server.port));
        ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(50ms);

    Ping ping(server.address(), 300ms);
    EXPECT_FALSE(ping.is_done());
    ASSERT_TRUE(wait_done(ping));
    EXPECT_FALSE(ping.succeeded());

    // Destroying a ping whose connect is still pending must not wait for it.
    { Ping abandoned(server.address(), 60s); }

    for (int fd : fillers) ::close(fd);
}

}  // namespace
