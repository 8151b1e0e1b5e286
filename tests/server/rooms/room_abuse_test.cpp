// The service against clients that try to misuse it: texts a peer cannot read,
// readers that never read, handshakes on other paths or from web pages, peeking
// at other rooms, connections held open for nothing, and a process out of
// descriptors.
#include "protocol/rooms_protocol.h"
#include "raw_fixture.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace rooms::test {
namespace {

using protocol::rooms::Result;
using protocol::rooms::code;
namespace close_reason = protocol::rooms::close_reason;

using RoomAbuseTest = RawRoomTest;

// Waits, checking every few milliseconds, until `done` holds or the time-out passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(RoomAbuseTest, ChatTextsAreCheckedAlikeWhateverTheFrameLooksLike) {
    auto alice = signed_in("alice");
    auto bob = signed_in("bob");
    seat(*alice, *bob, "alice");

    // Each text is sent in the usual frame form and in one with other spacing and
    // key order, which is read by the general parser.
    const auto usual = [](const std::string& literal) { return R"({"op":"chat","text":)" + literal + "}"; };
    const auto spaced = [](const std::string& literal) { return R"({ "text" : )" + literal + R"(, "op" : "chat" })"; };
    struct Case {
        const char* what;
        std::string literal;
        bool relayed;
        std::string decoded;
    };
    const std::vector<Case> cases{
        {"plain text", R"("hi")", true, "hi"},
        {"escaped pair for one character", R"("\ud83d\udc38")", true, "\xf0\x9f\x90\xb8"},
        {"escaped pair in upper case", R"("\uD83D\uDC38!")", true, "\xf0\x9f\x90\xb8!"},
        {"lone high surrogate", R"("a\ud800b")", false, ""},
        {"lone high surrogate at the end", R"("a\ud83d")", false, ""},
        {"lone low surrogate", R"("\udc38")", false, ""},
        {"pair in the wrong order", R"("\udc38\ud83d")", false, ""},
        {"high surrogate before a plain escape", R"("\ud83d\u0041")", false, ""},
        {"raw control character", "\"a\x01\"", false, ""},
    };
    std::int64_t last_seq = 0;
    for (const auto& c : cases) {
        for (const auto& frame : {usual(c.literal), spaced(c.literal)}) {
            SCOPED_TRACE(std::string(c.what) + ": " + frame);
            ASSERT_TRUE(alice->send_text(frame));
            if (!c.relayed) {
                json failed = await_event(*alice, "op_failed");
                ASSERT_TRUE(failed.is_object()) << "the sender hears that the text was refused";
                EXPECT_EQ(failed.value("result", -1), code(Result::bad_request));
                ASSERT_TRUE(alice->send_text(usual(R"("marker")")));
            }
            // Bob's next chat is the text itself, or the marker when it was refused:
            // nothing he cannot read reaches him, and no event number is skipped.
            json got = await_event(*bob, "chat");
            ASSERT_TRUE(got.is_object());
            EXPECT_EQ(got.value("text", ""), c.relayed ? c.decoded : "marker");
            const std::int64_t seq = got.value("seq", std::int64_t{0});
            if (last_seq != 0) {
                EXPECT_EQ(seq, last_seq + 1);
            }
            last_seq = seq;
            await_event(*alice, "chat");  // the sender's echo
        }
    }
}

TEST_F(RoomAbuseTest, ReaderThatNeverReadsButKeepsPingingIsClosedAndPaused) {
    auto config = test_config();
    config.messages_per_second = 1e6;
    config.message_burst = 1e6;
    config.send_queue_bytes = 32 * 1024;
    config.heartbeat_timeout = std::chrono::milliseconds(30000);
    config.close_grace = std::chrono::milliseconds(300);
    start(config);

    // Alice is a real client whose thread reads everything; Bob reads nothing at all.
    Player alice("alice", "127.0.0.1:" + std::to_string(port_));
    alice.connect();
    ASSERT_TRUE(pump_until({&alice}, [&] { return !alice.connects.empty(); }));
    alice.client.create_room("aliceroom", "alice", 2, std::nullopt, 20);
    ASSERT_TRUE(pump_until({&alice}, [&] { return !alice.creates.empty(); }));
    const std::string id = alice.creates.back().second.id;
    alice.client.join_room(id);
    alice.client.subscribe_room(id);
    ASSERT_TRUE(pump_until({&alice}, [&] { return !alice.subscribes.empty(); }));

    auto bob = signed_in("bob", 4096, 30);
    ASSERT_EQ(call(*bob, {{"op", "join_room"}, {"room", id}}, "join_room_done").value("result", -1), 0);
    ASSERT_EQ(call(*bob, {{"op", "subscribe"}, {"room", id}}, "subscribe_done").value("result", -1), 0);
    ASSERT_TRUE(pump_until({&alice}, [&] { return !alice.joined.empty(); }));

    // Alice floods the room a few chats at a time, each batch once her echoes
    // of the last are in: less than her send queue is ever on its way to her,
    // so she is never the slow reader, however late a busy machine runs her
    // thread. Bob stays "alive" by pinging, but takes none of what is sent to
    // him. The flood has to fill the socket buffers first: bounded, but
    // generous for slow builds.
    const std::string text(4000, 'm');
    constexpr std::size_t kBatch = 6;  // 6 echoes of 4000 letters: well under the 32 KiB queue
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::size_t sent = 0;
    bool paused = false;
    while (std::chrono::steady_clock::now() < until && !paused && sent < 4000) {
        for (std::size_t i = 0; i < kBatch; ++i) alice.client.send_chat(text);
        sent += kBatch;
        bob->send_text(R"({"op":"ping","ack":0})");
        pump_until({&alice}, [&] { return alice.chats.size() >= sent || !alice.paused.empty(); }, std::chrono::seconds(10));
        paused = !alice.paused.empty();
    }
    ASSERT_TRUE(paused) << "the others learn at once that Bob is not getting the room's events";
    EXPECT_EQ(alice.paused, std::vector<std::string>{"bob"});
    EXPECT_TRUE(alice.left.empty()) << "the seat stays for a recovery";
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 1; }, std::chrono::seconds(3)))
        << "the service lets go of the connection";

    // What Bob finds when he finally reads: the start of the flood, then the end of the stream.
    int frames = 0;
    while (!bob->closed() && frames < 5000) {
        if (bob->read(std::chrono::milliseconds(1000))) ++frames;
    }
    EXPECT_TRUE(bob->closed());
    EXPECT_LT(frames, 4000);
}

TEST_F(RoomAbuseTest, OnlyTheRoomsPathUpgradesAndWebPagesNeedAnAllowedOrigin) {
    auto config = test_config();
    config.allowed_origins = {"https://play.padlark.example"};
    start(config);
    struct Case {
        const char* what;
        std::string path;
        std::map<std::string, std::string> headers;
        int status;
    };
    const std::vector<Case> cases{
        {"the game's own request", "/rooms", {}, 101},
        {"an allowed web origin", "/rooms", {{"Origin", "https://play.padlark.example"}}, 101},
        {"another web origin", "/rooms", {{"Origin", "https://evil.example"}}, 403},
        {"a look-alike origin", "/rooms", {{"Origin", "https://play.padlark.example.evil.example"}}, 403},
        {"an opaque origin", "/rooms", {{"Origin", "null"}}, 403},
        {"the root path", "/", {}, 404},
        {"another path", "/admin", {}, 404},
        {"below the path", "/rooms/x", {}, 404},
        {"a longer name", "/roomsx", {}, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RawWsClient::upgrade_status("127.0.0.1", port_, c.path, c.headers), c.status);
    }
    // The refused ones were not kept.
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 0; }, std::chrono::seconds(3)));
}

TEST_F(RoomAbuseTest, RoomInfoIsForMembersOnly) {
    auto alice = signed_in("alice");
    auto bob = signed_in("bob");
    auto eve = signed_in("eve");
    const std::string id = seat(*alice, *bob, "alice");

    json peek = call(*eve, {{"op", "room_info"}, {"room", id}}, "room_info_done");
    EXPECT_EQ(peek.value("result", -1), code(Result::not_allowed));
    EXPECT_FALSE(peek.contains("users")) << peek.dump();
    EXPECT_FALSE(peek.contains("owner")) << peek.dump();

    json own = call(*bob, {{"op", "room_info"}, {"room", id}}, "room_info_done");
    EXPECT_EQ(own.value("result", -1), 0);
    EXPECT_EQ(own["users"], (json{"alice", "bob"}));
}

TEST_F(RoomAbuseTest, ConnectionsPerAddressAreLimited) {
    auto config = test_config();
    config.max_connections_per_address = 3;
    start(config);
    std::vector<std::unique_ptr<RawWsClient>> held;
    for (int i = 0; i < 3; ++i) held.push_back(raw());
    EXPECT_EQ(RawWsClient::upgrade_status("127.0.0.1", port_, "/rooms"), 0) << "a fourth is refused";
    held.pop_back();
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 2; }, std::chrono::seconds(3)));
    EXPECT_EQ(RawWsClient::upgrade_status("127.0.0.1", port_, "/rooms"), 101) << "a freed place is taken again";
}

TEST_F(RoomAbuseTest, ConnectionsThatDoNothingUsefulAreClosed) {
    auto config = test_config();
    config.connect_timeout = std::chrono::milliseconds(400);
    config.idle_timeout = std::chrono::milliseconds(600);
    config.heartbeat_timeout = std::chrono::milliseconds(30000);
    start(config);

    // Never signs in, only keeps the WebSocket layer busy.
    auto anonymous = raw();
    // Signs in, then only pings, without ever taking a seat.
    auto lurker = signed_in("lurker");
    // Seated players who only ping (a long think) stay.
    auto alice = signed_in("alice");
    auto bob = signed_in("bob");
    seat(*alice, *bob, "alice");

    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    while (std::chrono::steady_clock::now() < until) {
        anonymous->send_control_ping();
        lurker->send_text(R"({"op":"ping","ack":0})");
        alice->send_text(R"({"op":"ping","ack":0})");
        bob->send_text(R"({"op":"ping","ack":0})");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(await_event(*anonymous, "never", 1000).is_null());
    EXPECT_EQ(anonymous->close_reason(), close_reason::connect_timeout);
    EXPECT_TRUE(await_event(*lurker, "never", 1000).is_null());
    EXPECT_EQ(lurker->close_reason(), close_reason::idle);
    EXPECT_TRUE(eventually([&] { return server_->connection_count() == 2; }, std::chrono::seconds(2)));

    ASSERT_TRUE(alice->send_text(R"({"op":"chat","text":"still here"})"));
    EXPECT_EQ(await_event(*bob, "chat").value("text", ""), "still here");
}

}  // namespace
}  // namespace rooms::test

namespace rooms::test {
namespace {

// The lowest descriptor limit that leaves exactly `free` descriptor numbers to open.
rlim_t limit_leaving(int free) {
    std::vector<int> open;
    if (DIR* d = opendir("/proc/self/fd")) {
        const int own = dirfd(d);  // listed too, and free again once closed
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) open.push_back(std::atoi(e->d_name));
        closedir(d);
    }
    int limit = 0;
    for (int left = free; left > 0 || std::find(open.begin(), open.end(), limit) != open.end(); ++limit)
        if (std::find(open.begin(), open.end(), limit) == open.end()) --left;
    return static_cast<rlim_t>(limit);
}

// A plain TCP connection to the service (no upgrade yet); -1 when it failed.
int tcp_connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

TEST_F(RoomAbuseTest, OutOfDescriptorsTheServiceWaitsQuietlyAndAcceptsOnceOneIsFree) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer runtime checks that memory is readable (a vtable it
    // verifies, a value it prints) by writing it into a pipe of its own: with
    // every descriptor of the process taken that check fails, and it reports a
    // wrong dynamic type on asio's error category that is not there. The main
    // build runs this test.
    GTEST_SKIP() << "needs a full descriptor table, where the sanitizer runtime cannot check memory";
#endif
    // One event loop: it has its descriptors already (more loops open theirs at
    // their first connection, which would blur the count below).
    auto config = test_config();
    config.threads = 1;
    start(config);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    constexpr int held_count = 4;
    // Room for the held connections at both ends and for one more client socket,
    // whose connection the service then cannot accept.
    rlimit tight = saved;
    tight.rlim_cur = limit_leaving(2 * held_count + 1);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> held;
    for (int i = 0; i < held_count; ++i) held.push_back(tcp_connect(port_));
    const bool all_held = eventually([&] { return server_->connection_count() == held_count; }, std::chrono::seconds(3));
    const int waiting = tcp_connect(port_);  // the kernel completes it; the service cannot take it

    // A service that retried its accept at once would spin a core here.
    const double cpu_before = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const double cpu_used = process_cpu_seconds() - cpu_before;

    ::close(held.back());
    held.pop_back();
    // The waiting connection is taken once a descriptor is free, and upgrades.
    const std::string request =
        "GET /rooms HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::string reply;
    if (waiting >= 0) {
        [[maybe_unused]] const auto sent = ::send(waiting, request.data(), request.size(), MSG_NOSIGNAL);
        timeval tv{3, 0};
        ::setsockopt(waiting, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[256];
        const ssize_t n = ::recv(waiting, buf, sizeof buf, 0);
        if (n > 0) reply.assign(buf, static_cast<std::size_t>(n));
        ::close(waiting);
    }
    for (int fd : held) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_TRUE(all_held);
    ASSERT_GE(waiting, 0);
    EXPECT_LT(cpu_used, 0.2) << "the service kept retrying its accept";
    EXPECT_EQ(reply.substr(0, 12), "HTTP/1.1 101") << reply;
}

}  // namespace
}  // namespace rooms::test
