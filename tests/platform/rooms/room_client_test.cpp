// The game's room client: what it reports on its own (not initialised, no
// service, dead link found by the heartbeat) and its recovery through a network
// that goes silent.
#include <utility>

#include "protocol/rooms_protocol.h"
#include "../../server/rooms/room_test_support.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>

namespace rooms::test {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using protocol::rooms::Result;
using protocol::rooms::code;

// A TCP relay between the client and the service that can go silent, like a
// phone in a tunnel: while silent, bytes in both directions are swallowed.
class SilenceableRelay {
public:
    // Listens on a loopback port chosen by the system, which port() reports. The first accept is
    // queued before the thread starts, because run() returns at once when it has no work.
    explicit SilenceableRelay(std::uint16_t upstream_port) : upstream_(net::ip::make_address("127.0.0.1"), upstream_port) {
        acceptor_.open(tcp::v4());
        acceptor_.bind(tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        acceptor_.listen();
        accept();
        thread_ = std::thread([this] { ioc_.run(); });
    }
    // The handlers use this object, so the thread must be stopped and joined before the members
    // go.
    ~SilenceableRelay() {
        ioc_.stop();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void set_silent(bool silent) { silent_ = silent; }

private:
    // One client's connection and its matching one to the service. Only the pending handlers own
    // it, so it closes both sockets when the last of them is gone. Each direction has its own
    // buffer because both may be under way at once.
    struct Pipe : std::enable_shared_from_this<Pipe> {
        Pipe(net::io_context& ioc, tcp::socket c) : client(std::move(c)), server(ioc) {}
        tcp::socket client, server;
        std::array<char, 16384> up{}, down{};
    };

    void accept() {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket s) {
            if (ec) return;
            auto p = std::make_shared<Pipe>(ioc_, std::move(s));
            // Nothing is read from the client until the service side is connected; early bytes
            // wait in the socket. If connecting fails, the last owner is dropped and the client's
            // socket closes.
            p->server.async_connect(upstream_, [this, p](boost::system::error_code ec2) {
                if (ec2) return;
                relay(p, p->client, p->server, p->up);
                relay(p, p->server, p->client, p->down);
            });
            accept();
        });
    }

    // Moves bytes one way in a loop of read, write, read. The sockets and the buffer are
    // references into the pipe, so each handler also captures p to keep them alive.
    void relay(std::shared_ptr<Pipe> p, tcp::socket& from, tcp::socket& to, std::array<char, 16384>& buf) {
        from.async_read_some(net::buffer(buf), [this, p, &from, &to, &buf](boost::system::error_code ec, std::size_t n) {
            // Closing both sockets makes the pending read of the other direction fail too, which
            // ends that loop as well.
            if (ec) {
                boost::system::error_code ignored;
                to.close(ignored);
                from.close(ignored);
                return;
            }
            // It goes on reading, so the connection stays open and neither end gets an error. Only
            // missing heartbeats can reveal the silence.
            if (silent_) return relay(p, from, to, buf);  // swallowed
            // The next read starts only after this write is done, since both use the same buffer.
            net::async_write(to, net::buffer(buf.data(), n), [this, p, &from, &to, &buf](boost::system::error_code ec2, std::size_t) {
                if (!ec2) relay(p, from, to, buf);
            });
        });
    }

    net::io_context ioc_;
    tcp::acceptor acceptor_{ioc_};
    tcp::endpoint upstream_;
    // Set by the test's thread and read by the relay's.
    std::atomic<bool> silent_{false};
    std::thread thread_;
};

TEST(RoomClientTest, ReportsItsOwnFailures) {
    // Not initialised.
    {
        RoomServer server(test_config());
        const auto port = server.start();
        Player p("alice", "127.0.0.1:" + std::to_string(port));
        // This client shares the player's queue and reports to the player, so pumping p delivers
        // its results. The player's own client is never connected in this block.
        RoomClient bare(p.queue, Player::client_config("127.0.0.1:" + std::to_string(port)));
        bare.set_listener(&p);
        bare.connect("alice", token_for("alice"));
        ASSERT_TRUE(pump_until({&p}, [&] { return !p.connects.empty(); }));
        EXPECT_EQ(p.connects.back(), code(Result::not_initialised));
        bare.set_listener(nullptr);
    }
    // No service at the address: a port that was just free.
    std::uint16_t dead_port = 0;
    {
        net::io_context ioc;
        // Port 0 lets the system pick a free port. The acceptor closes at the end of the block,
        // leaving a port where nothing listens.
        tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        dead_port = a.local_endpoint().port();
    }
    Player p("alice", "127.0.0.1:" + std::to_string(dead_port));
    p.client.create_room("aliceroom", "alice", 2, std::nullopt, 20);  // before connect
    p.connect();
    ASSERT_TRUE(pump_until({&p}, [&] { return !p.connects.empty() && !p.creates.empty(); }));
    // Leaves time for a second report to turn up; the comparison of the whole list then shows that
    // the failure was reported once.
    pump_for({&p}, std::chrono::milliseconds(50));
    EXPECT_EQ(p.connects, std::vector<int>{code(Result::connection_error)});
    EXPECT_EQ(p.creates.back().first, code(Result::not_allowed));
}

TEST(RoomClientTest, WithNoAddressTheServiceIsAskedForOnTheFirstConnectOnly) {
    RoomServer server(test_config());
    int asked = 0;
    auto config = Player::client_config("");
    // The server starts only inside this callback, so a successful connect proves that the client
    // asked and then used the returned address.
    config.address_on_demand = [&] {
        ++asked;
        return "127.0.0.1:" + std::to_string(server.start());
    };
    Player p("alice", std::move(config));
    pump_for({&p}, std::chrono::milliseconds(20));
    EXPECT_EQ(asked, 0) << "nothing is started before the game connects";
    p.connect();
    ASSERT_TRUE(pump_until({&p}, [&] { return !p.connects.empty(); }));
    EXPECT_EQ(p.connects.back(), code(Result::success));
    EXPECT_EQ(asked, 1);
}

TEST(RoomClientTest, SilentNetworkIsNoticedByHeartbeatAndRecoveredWhenItReturns) {
    auto config = test_config();
    // Short enough for the service to give up on bob, and tell alice, within the test's waits.
    config.heartbeat_timeout = std::chrono::milliseconds(800);
    RoomServer server(config);
    const auto port = server.start();
    SilenceableRelay relay(port);

    Player alice("alice", "127.0.0.1:" + std::to_string(port));
    Player bob("bob", "127.0.0.1:" + std::to_string(relay.port()));  // bob's network can fail
    bob.client.set_recovery_allowance(10);
    for (Player* p : {&alice, &bob}) {
        p->connect();
        ASSERT_TRUE(pump_until({p}, [&] { return !p->connects.empty(); }));
        ASSERT_EQ(p->connects.back(), 0);
    }
    alice.client.create_room("aliceroom", "alice", 2, std::nullopt, 20);
    ASSERT_TRUE(pump_until({&alice}, [&] { return !alice.creates.empty(); }));
    const std::string id = alice.creates.back().second.id;
    for (Player* p : {&alice, &bob}) {
        p->client.join_room(id);
        p->client.subscribe_room(id);
        ASSERT_TRUE(pump_until({p}, [&] { return !p->subscribes.empty(); }));
    }

    relay.set_silent(true);
    // Sent while bob can't be reached; the end of the test expects it to arrive after his
    // recovery.
    alice.client.send_chat("{\"during\":\"1\"}");
    // Both sides have to notice on their own: bob gets a second connect result after his first
    // success, and alice is told that he is paused.
    ASSERT_TRUE(pump_until({&alice, &bob}, [&] { return bob.connects.size() == 2 && !alice.paused.empty(); }));
    EXPECT_EQ(bob.connects.back(), code(Result::connection_lost));
    EXPECT_EQ(alice.paused, std::vector<std::string>{"bob"});

    bob.client.recover_connection();  // keeps trying while the network is down
    pump_for({&alice, &bob}, std::chrono::milliseconds(500));
    // Still two results: attempts that fail during recovery are not reported one by one.
    EXPECT_EQ(bob.connects.size(), 2u);
    relay.set_silent(false);
    ASSERT_TRUE(pump_until({&alice, &bob}, [&] { return bob.connects.size() == 3 && !alice.resumed.empty(); }, std::chrono::milliseconds(8000)));
    EXPECT_EQ(bob.connects.back(), code(Result::restored));
    ASSERT_TRUE(pump_until({&bob}, [&] { return !bob.chats.empty(); }));
    // Comparing the whole list shows that the missed message came once, with its sender and text
    // intact.
    EXPECT_EQ(bob.chats, (std::vector<std::pair<std::string, std::string>>{{"alice", "{\"during\":\"1\"}"}}));
}

}  // namespace
}  // namespace rooms::test
