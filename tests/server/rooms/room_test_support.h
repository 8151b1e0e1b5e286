/*
 * Runs a real service and its clients inside the test process and turns their asynchronous events
 * into vectors that a test can wait on. The fixture starts the server and keeps its address,
 * player() builds a client for that address, and connect or meet brings it into play. Events for a
 * player wait in its queue until a pump drains it on the test's own thread, so a player left out
 * of a pump records nothing meanwhile. Results are only ever appended, so tests wait for a size
 * and then read the newest entry.
 */
#pragma once
// Loopback fixtures for the room service: a service on 127.0.0.1, players that
// are real RoomClients recording every event, and a pump that drains their
// main-thread queues until a condition holds.
#include "platform/engine/main_thread_queue.h"
#include "platform/rooms/room_client.h"
#include "protocol/session_token.h"
#include "server/rooms/room_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rooms::test {

inline constexpr const char* kSessionKey = "test-session-key";
// Differs from the session key, so a test can show that a voucher verifies with this key and not
// with the other.
inline constexpr const char* kVoucherKey = "test-voucher-key";

// A negative valid_for gives a token that has already expired: -10 means ten seconds ago.
inline std::string token_for(const std::string& user, std::int64_t valid_for = 3600) {
    return protocol::issue_session_token(user, static_cast<std::int64_t>(std::time(nullptr)) + valid_for, kSessionKey);
}

// Sets no port. The fixture takes the real one from what start() returns.
inline RoomServerConfig test_config() {
    RoomServerConfig c;
    c.session_key = kSessionKey;
    c.voucher_key = kVoucherKey;
    c.threads = 2;
    // Clients beat every 200 ms, so about seven beats fit into this time and a short stall on a
    // busy machine does not cost a player its connection.
    c.heartbeat_timeout = std::chrono::milliseconds(1500);
    // Every test client comes from 127.0.0.1, the largest test seats 400 of them.
    c.max_connections_per_address = 1000;
    return c;
}

struct Player : RoomListener {
    std::string name;
    // Declared before client, which is constructed with it. Members are destroyed in reverse
    // order, so the queue also outlives the client.
    engine::MainThreadQueue queue;
    RoomClient client;

    // Holds every connection event and not just the first: a drop and a recovery add their own
    // codes, so after both it has three entries.
    std::vector<int> connects;
    std::vector<std::pair<int, RoomData>> creates;
    std::vector<std::pair<int, RoomData>> joins;
    std::vector<int> subscribes;
    std::vector<std::pair<int, LiveRoomInfo>> infos;
    std::vector<int> updates;
    std::vector<std::string> joined, left, paused, resumed;
    std::vector<std::pair<std::string, std::string>> chats;
    std::vector<std::pair<std::string, int>> failed_ops;
    struct VoucherEvent {
        std::string room, departed, voucher;
    };
    std::vector<VoucherEvent> vouchers;

    static RoomClientConfig client_config(const std::string& address) {
        RoomClientConfig c;
        c.address = address;
        c.heartbeat_interval = std::chrono::milliseconds(200);
        // Five missed beats end the link on the client's side, sooner than the 1500 ms the server
        // allows.
        c.heartbeat_timeout = std::chrono::milliseconds(1000);
        c.connect_timeout = std::chrono::milliseconds(2000);
        c.retry_interval = std::chrono::milliseconds(200);
        return c;
    }

    Player(std::string user, const std::string& address) : Player(std::move(user), client_config(address)) {}
    Player(std::string user, RoomClientConfig config) : name(std::move(user)), client(queue, std::move(config)) {
        client.set_listener(this);
        client.initialise("api-key", "secret-key");
    }
    // The vectors are declared after client and are destroyed before it. Clearing the listener
    // first keeps a late callback from writing into them while the client shuts down.
    ~Player() override { client.set_listener(nullptr); }

    void connect() { client.connect(name, token_for(name)); }

    // The callbacks only record. Checks stay in the test body, where a failure points at the step
    // that caused it.
    void on_connect_done(int r) override { connects.push_back(r); }
    void on_create_room_done(int r, const RoomData& room) override { creates.emplace_back(r, room); }
    void on_join_room_done(int r, const RoomData& room) override { joins.emplace_back(r, room); }
    void on_subscribe_room_done(int r, const std::string&) override { subscribes.push_back(r); }
    void on_get_live_room_info_done(int r, const LiveRoomInfo& info) override { infos.emplace_back(r, info); }
    void on_update_properties_done(int r, const std::string&) override { updates.push_back(r); }
    void on_user_joined_room(const RoomData&, const std::string& u) override { joined.push_back(u); }
    void on_user_left_room(const RoomData&, const std::string& u) override { left.push_back(u); }
    void on_user_paused(const std::string&, const std::string& u) override { paused.push_back(u); }
    void on_user_resumed(const std::string&, const std::string& u) override { resumed.push_back(u); }
    void on_chat_received(const std::string& s, const std::string& t) override { chats.emplace_back(s, t); }
    void on_operation_failed(const std::string& op, int r) override { failed_ops.emplace_back(op, r); }
    void on_voucher_received(const std::string& room, const std::string& departed, const std::string& voucher) override {
        vouchers.push_back({room, departed, voucher});
    }
};

// Drains every player's queue (as the engine does each frame) until `done` or the time-out.
inline bool pump_until(const std::vector<Player*>& players, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // Draining comes before the check, so the condition sees everything delivered so far. The
        // condition in turn is tested before the deadline, so it gets at least one chance even
        // with a time-out of zero.
        for (auto* p : players) p->queue.drain();
        if (done()) return true;
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Keeps pumping for a while: for checks that something does NOT happen.
inline void pump_for(const std::vector<Player*>& players, std::chrono::milliseconds span) {
    // The condition is never true, so the pump runs for the whole span and its false result is
    // expected.
    pump_until(players, [] { return false; }, span);
}

// meet uses the same table to search and to create, so a room made by one player matches the next
// player's search.
inline const PropertyTable kRandomRoom{{"IsPrivateRoom", "false"}, {"IsRoomFull", "false"}};

// A service on loopback and the game's own client for each player.
class LoopbackRoomTest : public ::testing::Test {
protected:
    void SetUp() override { start(test_config()); }

    // May be called again by a test that needs its own configuration: the assignment destroys the
    // server from SetUp and address_ moves to the new one. Players made earlier keep the old
    // address, so call it before player().
    void start(RoomServerConfig config) {
        server_ = std::make_unique<RoomServer>(std::move(config));
        address_ = "127.0.0.1:" + std::to_string(server_->start());
    }

    std::unique_ptr<Player> player(const std::string& name) { return std::make_unique<Player>(name, address_); }

    // A failed ASSERT leaves only this helper. It marks the test as failed, but the caller carries
    // on.
    void connect(Player& p) {
        p.connect();
        ASSERT_TRUE(pump_until({&p}, [&] { return !p.connects.empty(); }));
        ASSERT_EQ(p.connects.back(), 0);
    }

    // The game's random route: search, create when nothing matches, search again,
    // then subscribe and ask for the live room info. Returns the room id.
    std::string meet(Player& p, const PropertyTable& props = kRandomRoom) {
        // For a player that has not connected or joined yet: the waits below count its joins from
        // zero. EXPECT is used throughout because ASSERT cannot be used in a function that returns
        // a value.
        connect(p);
        p.client.join_room_with_properties(props);
        EXPECT_TRUE(pump_until({&p}, [&] { return p.joins.size() == 1; }));
        if (p.joins.back().first != 0) {
            // Two seats, and a clean-up time of 20, long enough for the room to survive the moment
            // before its creator joins.
            p.client.create_room(p.name + "room", p.name, 2, props, 20);
            EXPECT_TRUE(pump_until({&p}, [&] { return p.creates.size() == 1; }));
            EXPECT_EQ(p.creates.back().first, 0);
            p.client.join_room_with_properties(props);
            EXPECT_TRUE(pump_until({&p}, [&] { return p.joins.size() == 2; }));
        }
        EXPECT_EQ(p.joins.back().first, 0);
        const std::string id = p.joins.back().second.id;
        p.client.subscribe_room(id);
        p.client.get_live_room_info(id);
        // Both requests are sent together and the wait covers both answers, so their order does
        // not matter.
        EXPECT_TRUE(pump_until({&p}, [&] { return !p.infos.empty() && !p.subscribes.empty(); }));
        return id;
    }

    // Players are locals of the test body and are gone before the fixture destroys the server.
    std::unique_ptr<RoomServer> server_;
    std::string address_;
};

}  // namespace rooms::test
