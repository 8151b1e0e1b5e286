// Several room-service nodes sharing one index in a redis-server of the test's
// own: players on different front doors meet, seats are never given twice, a
// node that dies takes only its rooms, and the nodes outlive a Redis restart.
#include "protocol/rooms_protocol.h"
#include "room_test_support.h"
#include "server/rooms/redis_link.h"
#include "server/rooms/room_directory.h"
#include "throwaway_redis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace rooms::test {
namespace {

using namespace std::chrono_literals;
using protocol::rooms::code;
using protocol::rooms::Result;

class RoomNodesTest : public LoopbackRoomTest {
protected:
    void SetUp() override {
        if (!redis_.start()) GTEST_SKIP() << redis_.why();
        inspect_ = std::make_unique<RedisLink>(redis_.where());
    }

    RoomServerConfig node_config() {
        auto c = test_config();
        c.redis = redis_.where();
        c.node_heartbeat = 200ms;
        c.node_ttl = 1000ms;
        return c;
    }

    void start_nodes(int n) {
        for (int i = 0; i < n; ++i) {
            nodes_.push_back(std::make_unique<RoomServer>(node_config()));
            addresses_.push_back("127.0.0.1:" + std::to_string(nodes_.back()->start()));
            ASSERT_TRUE(nodes_.back()->node_registered());
        }
    }

    std::unique_ptr<Player> player_at(const std::string& name, int node) {
        return std::make_unique<Player>(name, addresses_.at(node));
    }

    // What the index says of a room: whether it is there, and its seats.
    bool indexed(const std::string& room) {
        auto r = inspect_->command({"EXISTS", "padlark:room:" + room});
        return r && r->integer == 1;
    }
    long long seats(const std::string& room) {
        auto r = inspect_->command({"HLEN", "padlark:seats:" + room});
        return r ? r->integer : -1;
    }

    void chat_reaches(Player& from, Player& to, const std::string& text) {
        from.client.send_chat(text);
        EXPECT_TRUE(pump_until({&from, &to}, [&] {
            return std::count(to.chats.begin(), to.chats.end(), std::make_pair(from.name, text)) == 1;
        })) << text;
    }

    ThrowawayRedis redis_;
    std::unique_ptr<RedisLink> inspect_;
    std::vector<std::unique_ptr<RoomServer>> nodes_;
    std::vector<std::string> addresses_;
};

TEST_F(RoomNodesTest, TwoPlayersOnDifferentFrontDoorsMeetAndPlayInOneRoom) {
    start_nodes(2);
    auto alice = player_at("alice", 0);
    auto bob = player_at("bob", 1);

    const std::string room = meet(*alice);
    EXPECT_EQ(RoomDirectory::node_of(room), nodes_[0]->node_id());
    EXPECT_TRUE(indexed(room));

    // Bob's front door finds Alice's room on the other node and sends him there.
    EXPECT_EQ(meet(*bob), room);
    EXPECT_TRUE(bob->creates.empty());
    ASSERT_EQ(bob->joins.size(), 1u);
    EXPECT_EQ(bob->joins.back().first, 0);
    EXPECT_EQ(bob->infos.back().second.users, (std::vector<std::string>{"alice", "bob"}));
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->joined.empty(); }));
    EXPECT_EQ(alice->joined, std::vector<std::string>{"bob"});
    EXPECT_EQ(seats(room), 2);

    chat_reaches(*alice, *bob, R"({"cointossval":"2"})");
    chat_reaches(*bob, *alice, R"({"firsmoveval":"moveup"})");
    // The game saw nothing of the hop: one connect, no failures.
    EXPECT_EQ(bob->connects, std::vector<int>{0});
    EXPECT_TRUE(bob->failed_ops.empty());
}

TEST_F(RoomNodesTest, AThirdPlayerIsRefusedTheFullRoomFromEveryNode) {
    start_nodes(3);
    auto alice = player_at("alice", 0), bob = player_at("bob", 1), carol = player_at("carol", 2);
    const std::string room = meet(*alice);
    EXPECT_EQ(meet(*bob), room);

    connect(*carol);
    carol->client.join_room_with_properties(kRandomRoom);
    ASSERT_TRUE(pump_until({carol.get()}, [&] { return carol->joins.size() == 1; }));
    EXPECT_EQ(carol->joins.back().first, code(Result::not_found));
    // By its id, from a node that does not hold it: sent on, then refused there.
    carol->client.join_room(room);
    ASSERT_TRUE(pump_until({carol.get()}, [&] { return carol->joins.size() == 2; }));
    EXPECT_EQ(carol->joins.back().first, code(Result::room_full));

    // The owner marks the room full; a seat freed later is not offered on any node.
    alice->client.update_room_properties(room, {{"IsPrivateRoom", "false"}, {"IsRoomFull", "true"}});
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->updates.empty(); }));
    EXPECT_EQ(alice->updates.back(), 0);
    bob->client.disconnect();
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->left.empty(); }));
    ASSERT_TRUE(pump_until({}, [&] { return seats(room) == 1; }));
    for (int node = 0; node < 3; ++node) {
        auto dave = player_at("dave" + std::to_string(node), node);
        connect(*dave);
        dave->client.join_room_with_properties(kRandomRoom);
        ASSERT_TRUE(pump_until({dave.get()}, [&] { return !dave->joins.empty(); }));
        EXPECT_EQ(dave->joins.back().first, code(Result::not_found)) << "node " << node;
    }
    EXPECT_EQ(seats(room), 1);
}

// Many players join at the same moment through every node; each free seat goes to
// exactly one of them, whichever node they came through.
TEST_F(RoomNodesTest, ConcurrentJoinsNeverTakeOneSeatTwice) {
    struct Race {
        const char* what;
        int nodes;
        int rooms;
        int joiners;
        bool by_id;          // every joiner asks for the first room by its id
        bool one_table_each; // each room has properties of its own; joiner j wants room j % rooms
        bool mixed = false;  // joiners on the room's node ask by id, the others by properties
    };
    const Race races[] = {
        {"ten players, one room, two nodes", 2, 1, 10, false, false},
        {"twenty-four players, four rooms, three nodes", 3, 4, 24, false, false},
        {"eighteen players, six rooms with their own tables", 3, 6, 18, false, true},
        {"twelve players ask for one room by id", 3, 1, 12, true, false},
        {"by id on the room's node against by properties elsewhere", 3, 1, 15, false, false, true},
    };
    start_nodes(3);
    int round = 0;
    for (const auto& race : races) {
        SCOPED_TRACE(race.what);
        ++round;
        const auto table = [&](int room) {
            PropertyTable t{{"race", std::to_string(round)}};
            if (race.one_table_each) t["table"] = std::to_string(room);
            return t;
        };
        std::vector<std::unique_ptr<Player>> owners, joiners;
        std::vector<std::string> ids;
        for (int i = 0; i < race.rooms; ++i) {
            auto& o = owners.emplace_back(player_at("owner" + std::to_string(round) + "_" + std::to_string(i), i % race.nodes));
            connect(*o);
            o->client.create_room(o->name + "room", o->name, 2, table(i), 20);
            ASSERT_TRUE(pump_until({o.get()}, [&] { return !o->creates.empty(); }));
            ASSERT_EQ(o->creates.back().first, 0);
            ids.push_back(o->creates.back().second.id);
            o->client.join_room(ids.back());
            ASSERT_TRUE(pump_until({o.get()}, [&] { return !o->joins.empty(); }));
            ASSERT_EQ(o->joins.back().first, 0);
        }
        std::vector<Player*> all;
        for (int j = 0; j < race.joiners; ++j) {
            auto& p = joiners.emplace_back(player_at("joiner" + std::to_string(round) + "_" + std::to_string(j), j % race.nodes));
            p->connect();
            all.push_back(p.get());
        }
        ASSERT_TRUE(pump_until(all, [&] {
            return std::all_of(all.begin(), all.end(), [](Player* p) { return !p->connects.empty(); });
        }));
        for (int j = 0; j < race.joiners; ++j) {
            if (race.by_id || (race.mixed && j % race.nodes == 0)) joiners[j]->client.join_room(ids.front());
            else joiners[j]->client.join_room_with_properties(table(j % race.rooms));
        }
        ASSERT_TRUE(pump_until(all, [&] {
            return std::all_of(all.begin(), all.end(), [](Player* p) { return !p->joins.empty(); });
        }, 15s));

        std::map<std::string, int> seated;
        for (auto* p : all) {
            const int r = p->joins.back().first;
            if (r == 0) ++seated[p->joins.back().second.id];
            else EXPECT_TRUE(r == code(Result::not_found) || r == code(Result::room_full)) << p->name << " got " << r;
        }
        const int free_seats = race.by_id || race.mixed ? 1 : std::min(race.rooms, race.joiners);
        int total = 0;
        for (const auto& [id, n] : seated) {
            EXPECT_EQ(n, 1) << id;
            EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
            total += n;
        }
        EXPECT_EQ(total, free_seats);
        // What the members themselves see: never more than two in a room.
        for (std::size_t i = 0; i < owners.size(); ++i) {
            EXPECT_LE(seats(ids[i]), 2);
            owners[i]->client.get_live_room_info(ids[i]);
            ASSERT_TRUE(pump_until({owners[i].get()}, [&] { return !owners[i]->infos.empty(); }));
            EXPECT_EQ(owners[i]->infos.back().second.users.size(), 1u + seated[ids[i]]);
        }
    }
}

TEST_F(RoomNodesTest, ReconnectingThroughAnotherFrontDoorKeepsTheSeat) {
    start_nodes(2);
    auto alice = player_at("alice", 0), bob = player_at("bob", 1);
    const std::string room = meet(*alice);
    EXPECT_EQ(meet(*bob), room);
    for (auto* p : {alice.get(), bob.get()}) p->client.set_recovery_allowance(10);
    chat_reaches(*alice, *bob, "before");

    // Bob's link dies; his client comes back through his own front door (the
    // other node), which sends him on to the node that holds his seat.
    bob->client.drop_connection_for_test();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] {
        return !bob->connects.empty() && bob->connects.back() == code(Result::connection_lost) &&
               !alice->paused.empty();
    }));
    bob->client.send_chat("while away");
    bob->client.recover_connection();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] {
        return bob->connects.back() == code(Result::restored) && !alice->resumed.empty();
    }));
    EXPECT_EQ(alice->resumed, std::vector<std::string>{"bob"});
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] {
        return std::count(alice->chats.begin(), alice->chats.end(), std::make_pair(std::string("bob"), std::string("while away"))) == 1;
    }));
    chat_reaches(*alice, *bob, "after");
    EXPECT_TRUE(alice->left.empty());
    EXPECT_EQ(seats(room), 2);
}

TEST_F(RoomNodesTest, AKilledNodeTakesOnlyItsRoomsAndItsMembersGetAClearFailure) {
    start_nodes(3);
    // Carol's room lives on node 1; Alice came to it through node 0.
    auto carol = player_at("carol", 1), alice = player_at("alice", 0);
    const std::string doomed = meet(*carol);
    EXPECT_EQ(meet(*alice), doomed);
    // Eve and Frank play on node 0.
    const PropertyTable other{{"IsPrivateRoom", "false"}, {"IsRoomFull", "false"}, {"table", "2"}};
    auto eve = player_at("eve", 0), frank = player_at("frank", 2);
    const std::string kept = meet(*eve, other);
    EXPECT_EQ(meet(*frank, other), kept);
    for (auto* p : {alice.get(), eve.get(), frank.get()}) p->client.set_recovery_allowance(30);
    ASSERT_TRUE(pump_until({alice.get(), carol.get(), eve.get(), frank.get()},
                           [&] { return !carol->joined.empty() && !eve->joined.empty(); }));

    const auto killed_at = std::chrono::steady_clock::now();
    nodes_[1]->halt_for_test();

    // Both members of the dead node's room see their link fail: Carol, who came
    // to it directly, and Alice, who was sent on to it. Alice's recovery through
    // node 0 ends in "not found" once the dead node's record has lapsed, not at
    // the end of her 30 s allowance.
    auto lost = [](const Player& p) {
        return !p.connects.empty() && p.connects.back() == code(Result::connection_lost);
    };
    ASSERT_TRUE(pump_until({alice.get(), carol.get()}, [&] { return lost(*alice) && lost(*carol); }));
    alice->client.recover_connection();
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return alice->connects.back() == code(Result::not_found); }, 10s));
    // The index forgets the dead node's room within seconds.
    ASSERT_TRUE(pump_until({}, [&] { return !indexed(doomed); }, 5s));
    const auto forgotten_after = std::chrono::steady_clock::now() - killed_at;
    EXPECT_LT(forgotten_after, 5s);

    // The room on node 0 plays on, untouched.
    chat_reaches(*eve, *frank, "still here");
    chat_reaches(*frank, *eve, "me too");
    EXPECT_TRUE(eve->paused.empty());
    EXPECT_TRUE(frank->left.empty());
    EXPECT_TRUE(indexed(kept));
    // Nobody is sent to the dead node any more: a new player finds nothing to join.
    auto george = player_at("george", 2);
    connect(*george);
    george->client.join_room_with_properties(kRandomRoom);
    ASSERT_TRUE(pump_until({george.get()}, [&] { return !george->joins.empty(); }));
    EXPECT_EQ(george->joins.back().first, code(Result::not_found));
}

TEST_F(RoomNodesTest, NodesOutliveARedisRestartAndNewRoomsWorkAfterIt) {
    start_nodes(2);
    auto alice = player_at("alice", 0), bob = player_at("bob", 1);
    const std::string room = meet(*alice);
    EXPECT_EQ(meet(*bob), room);

    redis_.kill_now();
    // A room plays on without the index; a join needs it and says so.
    chat_reaches(*alice, *bob, "no index");
    auto ivy = player_at("ivy", 1);
    connect(*ivy);
    ivy->client.join_room_with_properties(kRandomRoom);
    ASSERT_TRUE(pump_until({ivy.get()}, [&] { return !ivy->joins.empty(); }));
    EXPECT_EQ(ivy->joins.back().first, code(Result::connection_error));

    // Redis comes back empty; both nodes register again and publish their rooms.
    ASSERT_TRUE(redis_.start()) << redis_.why();
    inspect_ = std::make_unique<RedisLink>(redis_.where());
    ASSERT_TRUE(pump_until({}, [&] {
        return nodes_[0]->node_registered() && nodes_[1]->node_registered() && indexed(room);
    }, 5s));
    EXPECT_EQ(seats(room), 2);

    auto carol = player_at("carol", 1), dave = player_at("dave", 0);
    const std::string fresh = meet(*carol);  // nothing open: Carol makes a room on node 1
    EXPECT_NE(fresh, room);
    EXPECT_EQ(meet(*dave), fresh);          // and Dave, on node 0, is sent to it
    chat_reaches(*carol, *dave, "after the restart");
    chat_reaches(*bob, *alice, "old room too");
}

TEST_F(RoomNodesTest, SigningInOnAnotherNodeEndsTheOldSessionAndFreesItsSeat) {
    start_nodes(2);
    auto alice = player_at("alice", 0), bob = player_at("bob", 1);
    const std::string room = meet(*alice);
    EXPECT_EQ(meet(*bob), room);
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->joined.empty(); }));

    // Alice signs in again on the other node (another device): as on one node, the
    // old session ends and its seat is freed; Bob sees her leave.
    auto again = player_at("alice", 1);
    connect(*again);
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] {
        return !bob->left.empty() && !alice->connects.empty() && alice->connects.back() == code(Result::connection_lost);
    }));
    EXPECT_EQ(bob->left, std::vector<std::string>{"alice"});
    ASSERT_TRUE(pump_until({}, [&] { return seats(room) == 1; }));
    // The new session is the one that counts: it can take the free seat.
    again->client.join_room(room);
    ASSERT_TRUE(pump_until({again.get()}, [&] { return !again->joins.empty(); }));
    EXPECT_EQ(again->joins.back().first, 0);
    EXPECT_EQ(seats(room), 2);
}

// The index itself: a seat promised to a player sent to another node is kept
// for that player only for a while, then offered again.
TEST_F(RoomNodesTest, APromisedSeatThatIsNotTakenIsOfferedAgain) {
    RoomDirectory::Config c;
    c.redis = redis_.where();
    c.reservation = 300ms;
    c.node_address = "127.0.0.1:1";
    RoomDirectory home(c), away(c);
    ASSERT_TRUE(home.start(nullptr));
    ASSERT_TRUE(away.start(nullptr));
    DirectoryRoom room;
    room.id = home.tag("rtest");
    room.owner = "owner";
    room.has_properties = true;
    room.properties = {{"k", "v"}};
    room.members = {"owner"};
    ASSERT_EQ(home.publish_room(room), RoomDirectory::Outcome::done);

    const std::map<std::string, std::string, std::less<>> wanted{{"k", "v"}};
    auto first = away.reserve_by_properties("x", wanted);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->room, room.id);
    EXPECT_EQ(first->node, home.node_id());
    EXPECT_EQ(first->address, "127.0.0.1:1");
    // Promised to x: nobody else gets it, not even by id on the room's own node.
    EXPECT_TRUE(away.reserve_by_properties("y", wanted)->room.empty());
    EXPECT_EQ(home.claim_seat(room.id, "y"), RoomDirectory::Outcome::full);
    std::this_thread::sleep_for(400ms);
    // x never came: the seat is free again.
    auto again = away.reserve_by_properties("y", wanted);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->room, room.id);
    EXPECT_EQ(home.claim_seat(room.id, "y"), RoomDirectory::Outcome::done);
    EXPECT_EQ(home.claim_seat(room.id, "x"), RoomDirectory::Outcome::full);
    home.stop();
    away.stop();
}

}  // namespace
}  // namespace rooms::test
