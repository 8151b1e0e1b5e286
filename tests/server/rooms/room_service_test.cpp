// The room service end to end: real RoomClients against a real service on loopback.
#include "protocol/rooms_protocol.h"
#include "room_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace rooms::test {
namespace {

using protocol::rooms::Result;
using protocol::rooms::code;

using RoomServiceTest = LoopbackRoomTest;

// Alice's meet finds no room on the fresh server, so it creates one and searches again: her joins
// hold not_found and then 0. Bob's meet succeeds on its first search, which is why his creates
// stay empty and his room id equals hers.
TEST_F(RoomServiceTest, TwoPlayersMeetByPropertiesAndTheOwnerSeesTheJoin) {
    auto alice = player("alice");
    auto bob = player("bob");

    const std::string room = meet(*alice);
    EXPECT_EQ(alice->joins.front().first, code(Result::not_found));  // nothing to join at first
    EXPECT_EQ(alice->infos.back().second.owner, "alice");
    EXPECT_EQ(alice->infos.back().second.users, std::vector<std::string>{"alice"});

    EXPECT_EQ(meet(*bob), room);
    EXPECT_TRUE(bob->creates.empty());
    EXPECT_EQ(bob->infos.back().second.owner, "alice");
    EXPECT_EQ(bob->infos.back().second.users, (std::vector<std::string>{"alice", "bob"}));

    // The join notice waits in Alice's own queue. meet(*bob) drained only Bob's, so she has to be
    // pumped before joined can be read.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->joined.empty(); }));
    EXPECT_EQ(alice->joined, std::vector<std::string>{"bob"});
}

// The search Carol makes asks for IsRoomFull "false". Once Alice has set it to "true" the table no
// longer matches, although only one of the two seats is taken.
TEST_F(RoomServiceTest, RoomFullPropertyStopsFurtherMatches) {
    auto alice = player("alice");
    auto bob = player("bob");
    auto carol = player("carol");
    const std::string room = meet(*alice);
    meet(*bob);

    alice->client.update_room_properties(room, {{"IsPrivateRoom", "false"}, {"IsRoomFull", "true"}});
    // Waiting for the result puts the property change before Bob's departure, so at no moment is
    // there a free seat in a room that still matches.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->updates.empty(); }));
    EXPECT_EQ(alice->updates.back(), 0);

    // Bob leaves, so a seat is free, but the room says it is full.
    bob->client.disconnect();
    // Bob's departure is confirmed through Alice, who hears of it from the service. Without this
    // wait Carol's not_found might come from two taken seats and would prove nothing about the
    // property.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->left.empty(); }));
    EXPECT_EQ(alice->left, std::vector<std::string>{"bob"});

    connect(*carol);
    // The search is made directly and not through meet, which would answer not_found by creating a
    // second room and hide the result under test.
    carol->client.join_room_with_properties(kRandomRoom);
    ASSERT_TRUE(pump_until({carol.get()}, [&] { return !carol->joins.empty(); }));
    EXPECT_EQ(carol->joins.back().first, code(Result::not_found));
}

TEST_F(RoomServiceTest, OldestOpenRoomIsMatchedFirstAndRoomsWithoutPropertiesNever) {
    auto a = player("a"), b = player("b"), c = player("c"), d = player("d");
    for (auto* p : {a.get(), b.get(), c.get(), d.get()}) connect(*p);

    a->client.create_room("aroom", "a", 2, std::nullopt, 20);  // invitation room: no properties
    // Each create is awaited before the next is sent. The three come over separate connections, so
    // without the waits their age order, which the result depends on, would be open.
    ASSERT_TRUE(pump_until({a.get()}, [&] { return !a->creates.empty(); }));
    // This room has a property the search does not mention. It must match all the same: the
    // asked-for pairs have to be present, further ones do no harm.
    b->client.create_room("broom", "b", 2, PropertyTable{{"k", "v"}, {"x", "1"}}, 20);
    ASSERT_TRUE(pump_until({b.get()}, [&] { return !b->creates.empty(); }));
    c->client.create_room("croom", "c", 2, PropertyTable{{"k", "v"}}, 20);
    ASSERT_TRUE(pump_until({c.get()}, [&] { return !c->creates.empty(); }));

    // Two rooms match: broom with k and x, and the newer croom with exactly k. Expecting broom
    // shows that age decides and not the closeness of the match. The older aroom is passed over
    // because it has no properties.
    d->client.join_room_with_properties({{"k", "v"}});
    ASSERT_TRUE(pump_until({d.get()}, [&] { return !d->joins.empty(); }));
    ASSERT_EQ(d->joins.back().first, 0);
    EXPECT_EQ(d->joins.back().second.id, b->creates.back().second.id);
    EXPECT_EQ(d->joins.back().second.owner, "b");
}

TEST_F(RoomServiceTest, JoinErrorsAreReported) {
    auto a = player("a"), b = player("b"), c = player("c");
    for (auto* p : {a.get(), b.get(), c.get()}) connect(*p);
    // Creating and joining are separate requests. The two seats are taken by the joins of a and b
    // below, which leaves none for c.
    a->client.create_room("aroom", "a", 2, std::nullopt, 20);
    ASSERT_TRUE(pump_until({a.get()}, [&] { return !a->creates.empty(); }));
    const std::string id = a->creates.back().second.id;
    // The length is that of the made-up id used further down: one letter and sixteen more
    // characters.
    EXPECT_EQ(id.size(), 17u) << "room ids are not guessable counters";

    a->client.join_room(id);
    b->client.join_room(id);
    // Both joins must be answered before c tries, or c could take the second seat itself. Which of
    // a and b comes first does not matter.
    ASSERT_TRUE(pump_until({a.get(), b.get()}, [&] { return !a->joins.empty() && !b->joins.empty(); }));
    c->client.join_room(id);
    c->client.join_room("r0000000000000000");
    c->client.subscribe_room(id);  // not a member
    // Both of c's joins go over one connection and are read by position: joins[0] answers the full
    // room, joins[1] the unknown id.
    ASSERT_TRUE(pump_until({c.get()}, [&] { return c->joins.size() == 2 && !c->subscribes.empty(); }));
    EXPECT_EQ(c->joins[0].first, code(Result::room_full));
    EXPECT_EQ(c->joins[1].first, code(Result::not_found));
    EXPECT_EQ(c->subscribes.back(), code(Result::not_allowed));
}

// Both members send without waiting for echoes, so their messages compete for places in the room's
// order. The test leaves the interleaving open and checks that both members saw the same one.
TEST_F(RoomServiceTest, ChatReachesEveryMemberInOneOrderWithTheEcho) {
    auto alice = player("alice");
    auto bob = player("bob");
    meet(*alice);
    meet(*bob);

    const int n = 60;
    for (int i = 0; i < n; ++i) {
        alice->client.send_chat("{\"a\":\"" + std::to_string(i) + "\"}");
        bob->client.send_chat("{\"b\":\"" + std::to_string(i) + "\"}");
    }
    ASSERT_TRUE(pump_until({alice.get(), bob.get()},
                           [&] { return alice->chats.size() >= 2 * n && bob->chats.size() >= 2 * n; }));
    // The wait above ends as soon as 120 messages are in. This extra time lets a duplicate show
    // up, so that the exact count below means something.
    pump_for({alice.get(), bob.get()}, std::chrono::milliseconds(100));
    ASSERT_EQ(alice->chats.size(), 2u * n);
    // Each entry is a pair of sender and text, so this compares the whole interleaving and not
    // just the set of messages.
    EXPECT_EQ(alice->chats, bob->chats) << "both members see one order";

    // Each sender's messages arrive in sending order, its own echo included.
    std::map<std::string, int> next;
    for (const auto& [sender, text] : alice->chats) {
        const std::string key = sender == "alice" ? "a" : "b";
        // A sender's counter starts at 0 when the map first sees the name and moves on with each
        // message. Alice's first text must be {"a":"0"} and her second {"a":"1"}, however many of
        // Bob's lie between; a gap, repeat or swap breaks the match.
        EXPECT_EQ(text, "{\"" + key + "\":\"" + std::to_string(next[sender]++) + "\"}");
    }
    EXPECT_EQ(next["alice"], n);
    EXPECT_EQ(next["bob"], n);
}

TEST_F(RoomServiceTest, OnlyMembersHearAndChangeARoom) {
    auto alice = player("alice"), bob = player("bob"), eve = player("eve");
    const std::string room = meet(*alice);
    meet(*bob);
    connect(*eve);

    // Eve is connected but sits in no room. She knows the real room id, so the refusals below rest
    // on membership and not on an unknown room.
    eve->client.send_chat("{\"x\":\"1\"}");
    eve->client.update_room_properties(room, {{"IsRoomFull", "false"}});
    eve->client.subscribe_room(room);
    ASSERT_TRUE(pump_until({eve.get()}, [&] {
        return !eve->failed_ops.empty() && !eve->updates.empty() && !eve->subscribes.empty();
    }));
    // Chat has no done callback in the listener, so its refusal arrives through
    // on_operation_failed, as a pair of operation name and code.
    EXPECT_EQ(eve->failed_ops.back().second, code(Result::not_allowed));
    EXPECT_EQ(eve->updates.back(), code(Result::not_allowed));
    EXPECT_EQ(eve->subscribes.back(), code(Result::not_allowed));

    alice->client.send_chat("{\"secret\":\"1\"}");
    // Bob's count of exactly one also shows that Eve's refused chat did not reach him. Once he has
    // the message the service has sent it out, and Eve gets another 100 ms in which a stray copy
    // could arrive.
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return bob->chats.size() == 1; }));
    pump_for({eve.get()}, std::chrono::milliseconds(100));
    EXPECT_TRUE(eve->chats.empty());
}

TEST_F(RoomServiceTest, ConnectChecksTheSessionToken) {
    struct Case {
        const char* what;
        std::string user;
        std::string token;
        int expected;
    };
    // The rows before the last must each be refused. The last uses the same steps with a matching
    // token and is accepted, so the refusals come from the credentials and not from the set-up.
    // The -10 puts the expiry ten seconds into the past.
    const std::vector<Case> cases{
        {"token of another user", "mallory", token_for("alice"), code(Result::auth_failed)},
        {"expired token", "alice", token_for("alice", -10), code(Result::auth_failed)},
        {"token signed with another key",
         "alice",
         protocol::issue_session_token("alice", std::time(nullptr) + 3600, "277bdf76aeb7d59812f43c8276987b6b"),
         code(Result::auth_failed)},
        {"garbage token", "alice", "not-a-token", code(Result::auth_failed)},
        {"empty user", "", token_for(""), code(Result::bad_request)},
        {"good token", "alice", token_for("alice"), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new player for each row keeps the callback count at one per attempt. The client is
        // called directly because Player::connect would make a valid token for the player's own
        // name.
        Player p(c.user, address_);
        p.client.connect(c.user, c.token);
        ASSERT_TRUE(pump_until({&p}, [&] { return !p.connects.empty(); }));
        // A refusal might be reported once for the token and again for the closed link. The short
        // extra pump gives such a second callback time to arrive before the count is checked.
        pump_for({&p}, std::chrono::milliseconds(30));
        ASSERT_EQ(p.connects.size(), 1u) << "exactly one connect-done";
        EXPECT_EQ(p.connects.back(), c.expected);
    }
}

// Bob's connects tell the story: 0 from meet, connection_lost after the drop, restored after the
// recovery. The waits on sizes 2 and 3 refer to these entries.
TEST_F(RoomServiceTest, DropAndRecoveryWithinTheAllowanceReplaysWhatWasMissed) {
    auto alice = player("alice");
    auto bob = player("bob");
    for (auto* p : {alice.get(), bob.get()}) p->client.set_recovery_allowance(10);
    meet(*alice);
    meet(*bob);
    alice->client.send_chat("{\"before\":\"1\"}");
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return bob->chats.size() == 1; }));

    bob->client.drop_connection_for_test();
    // Both sides must have noticed the drop before more is sent: Alice's paused shows that the
    // service knows, Bob's second connect entry that his client does. Otherwise a message might
    // still travel over the old link.
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] {
        return !alice->paused.empty() && bob->connects.size() == 2;
    }));
    EXPECT_EQ(alice->paused, std::vector<std::string>{"bob"});
    EXPECT_EQ(bob->connects.back(), code(Result::connection_lost));

    for (int i = 0; i < 5; ++i) alice->client.send_chat("{\"missed\":\"" + std::to_string(i) + "\"}");
    bob->client.send_chat("{\"while_away\":\"1\"}");  // waits for the link to come back
    // Six is the one message before the drop and the five Bob missed. Having all her echoes means
    // that the service has placed them before Bob's waiting message can arrive, which fixes the
    // order expected below.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return alice->chats.size() == 6; }));

    bob->client.recover_connection();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] {
        // Seven is the six from before and Bob's while_away message, which goes out once his link
        // is back and is echoed to both.
        return bob->connects.size() == 3 && !alice->resumed.empty() && alice->chats.size() == 7 &&
               bob->chats.size() == 7;
    }));
    EXPECT_EQ(bob->connects.back(), code(Result::restored));
    EXPECT_EQ(alice->resumed, std::vector<std::string>{"bob"});
    // A replay that overlaps live delivery would bring some messages twice, possibly a little
    // late. The pause gives them time to appear before the exact comparison.
    pump_for({alice.get(), bob.get()}, std::chrono::milliseconds(200));

    std::vector<std::pair<std::string, std::string>> expected{{"alice", "{\"before\":\"1\"}"}};
    for (int i = 0; i < 5; ++i) expected.emplace_back("alice", "{\"missed\":\"" + std::to_string(i) + "\"}");
    expected.emplace_back("bob", "{\"while_away\":\"1\"}");
    EXPECT_EQ(bob->chats, expected) << "nothing lost, nothing twice, in order";
    EXPECT_EQ(alice->chats, expected);

    // The room carries on as before.
    bob->client.send_chat("{\"after\":\"1\"}");
    // Eight on both sides shows that the recovered link carries new chat in both directions,
    // beyond the replay.
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return alice->chats.size() == 8 && bob->chats.size() == 8; }));
}

TEST_F(RoomServiceTest, DropPastTheAllowanceEndsInUserLeft) {
    auto alice = player("alice");
    auto bob = player("bob");
    // The allowance is set before meet connects Bob, and kept short so that the test can wait for
    // its end.
    bob->client.set_recovery_allowance(1);
    meet(*alice);
    const std::string room = meet(*bob);

    bob->client.drop_connection_for_test();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->paused.empty(); }));
    // At this point the seat is only on hold: a pause must not be reported as a departure.
    EXPECT_TRUE(alice->left.empty());
    // The time-out leaves room for the allowance to run out and for the notice to arrive after
    // that.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->left.empty(); }, std::chrono::milliseconds(4000)));
    EXPECT_EQ(alice->left, std::vector<std::string>{"bob"});

    bob->client.recover_connection();
    ASSERT_TRUE(pump_until({bob.get()}, [&] { return bob->connects.size() == 3; }));
    // The third entry, after 0 and connection_lost, shows that a late recovery is refused: there
    // is no seat left to return to.
    EXPECT_EQ(bob->connects.back(), code(Result::not_found));

    alice->client.get_live_room_info(room);
    // The first info came from meet, so the second is the fresh answer. It lists Alice alone,
    // which confirms that the seat was really freed.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return alice->infos.size() == 2; }));
    EXPECT_EQ(alice->infos.back().second.users, std::vector<std::string>{"alice"});
}

TEST_F(RoomServiceTest, DisconnectWhileTheLinkIsDownGivesTheSeatUpAtOnce) {
    auto alice = player("alice");
    auto bob = player("bob");
    // The allowance is long so that Bob's seat would still be on hold when the wait below ends. A
    // left event in that time can only come from his disconnect.
    bob->client.set_recovery_allowance(30);
    meet(*alice);
    meet(*bob);
    bob->client.drop_connection_for_test();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->paused.empty() && bob->connects.size() == 2; }));

    bob->client.disconnect();  // the player quits while offline
    // Bob is pumped as well, so that a callback caused by the farewell would be recorded and break
    // the count of two: 0 from meet and connection_lost from the drop.
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->left.empty(); }));
    EXPECT_EQ(alice->left, std::vector<std::string>{"bob"});
    EXPECT_EQ(bob->connects.size(), 2u) << "the farewell reports nothing";
}

TEST_F(RoomServiceTest, EmptyRoomIsRemovedAfterItsCleanUpTime) {
    auto alice = player("alice");
    connect(*alice);
    // The last argument is the clean-up time, 1 here against 20 in the other tests, so that the
    // removal happens while the test waits.
    alice->client.create_room("aliceroom", "alice", 2, PropertyTable{{"k", "v"}}, 1);
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->creates.empty(); }));
    const std::string id = alice->creates.back().second.id;
    alice->client.join_room(id);
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->joins.empty(); }));
    EXPECT_EQ(server_->room_count(), 1u);

    alice->client.disconnect();
    // No player needs draining, so the list is empty and the pump merely polls the server's own
    // count.
    ASSERT_TRUE(pump_until({}, [&] { return server_->room_count() == 0; }, std::chrono::milliseconds(4000)));

    auto bob = player("bob");
    connect(*bob);
    bob->client.join_room(id);
    ASSERT_TRUE(pump_until({bob.get()}, [&] { return !bob->joins.empty(); }));
    // A removed room answers like one that never existed, even to a client that kept its id.
    EXPECT_EQ(bob->joins.back().first, code(Result::not_found));
}

TEST_F(RoomServiceTest, RoomsPerUserAreLimited) {
    auto alice = player("alice");
    connect(*alice);
    const int limit = test_config().rooms_per_user;
    // The loop runs to limit inclusive and so asks for one room too many. With a limit of 3 it
    // sends four requests: creates[0] to creates[2] must be 0 and creates[3] limit_reached. The
    // limit is read from the configuration, so the test follows a change to it.
    for (int i = 0; i <= limit; ++i) alice->client.create_room("aliceroom", "alice", 2, std::nullopt, 20);
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return alice->creates.size() == static_cast<std::size_t>(limit) + 1; }));
    for (int i = 0; i < limit; ++i) EXPECT_EQ(alice->creates[i].first, 0);
    EXPECT_EQ(alice->creates.back().first, code(Result::limit_reached));
}

// Load test with 400 clients in one process. The pair with number i sits at players[2 * i] and
// players[2 * i + 1], named for example p7a and p7b, and the steps below rely on that layout.
TEST_F(RoomServiceTest, TwoHundredPairsPlayAtOnceWithoutLossOrReordering) {
    const int pairs = 200;
    const int msgs = 20;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<Player*> all;
    for (int i = 0; i < pairs; ++i) {
        for (const char* side : {"a", "b"}) {
            players.push_back(player("p" + std::to_string(i) + side));
            all.push_back(players.back().get());
        }
    }
    // Connects are started without waiting, so all of them are in progress together. The fixture's
    // connect would wait for each one in turn.
    for (auto* p : all) p->connect();
    ASSERT_TRUE(pump_until(all, [&] {
        return std::all_of(all.begin(), all.end(), [](Player* p) { return !p->connects.empty(); });
    }, std::chrono::milliseconds(20000)));
    for (auto* p : all) ASSERT_EQ(p->connects.back(), 0) << p->name;

    // Each pair meets by its own property: A creates, both join by properties.
    for (int i = 0; i < pairs; ++i) {
        players[2 * i]->client.create_room("room", players[2 * i]->name, 2, PropertyTable{{"pair", std::to_string(i)}}, 20);
    }
    // All rooms must exist before anyone searches: joins go over other connections than the
    // creates, so an early search could find nothing.
    ASSERT_TRUE(pump_until(all, [&] {
        for (int i = 0; i < pairs; ++i)
            if (players[2 * i]->creates.empty()) return false;
        return true;
    }, std::chrono::milliseconds(20000)));
    for (int i = 0; i < pairs; ++i)
        for (int k = 0; k < 2; ++k) players[2 * i + k]->client.join_room_with_properties({{"pair", std::to_string(i)}});
    ASSERT_TRUE(pump_until(all, [&] {
        return std::all_of(all.begin(), all.end(), [](Player* p) { return !p->joins.empty(); });
    }, std::chrono::milliseconds(20000)));
    for (int i = 0; i < pairs; ++i) {
        ASSERT_EQ(players[2 * i]->joins.back().first, 0);
        // Equal ids show that the number in the property kept the pairs apart, with 200 matching
        // rooms open at once.
        ASSERT_EQ(players[2 * i]->joins.back().second.id, players[2 * i + 1]->joins.back().second.id);
        for (int k = 0; k < 2; ++k) players[2 * i + k]->client.subscribe_room(players[2 * i]->joins.back().second.id);
    }
    ASSERT_TRUE(pump_until(all, [&] {
        return std::all_of(all.begin(), all.end(), [](Player* p) { return !p->subscribes.empty(); });
    }, std::chrono::milliseconds(20000)));

    // Ping-pong: each player sends its next message once its own echo is back.
    std::vector<int> sent(all.size(), 0);
    auto own_echoes = [](Player* p) {
        return static_cast<int>(std::count_if(p->chats.begin(), p->chats.end(),
                                              [&](const auto& c) { return c.first == p->name; }));
    };
    // The condition does the sending too. It runs after each drain, so every round sends whatever
    // the echoes just received have allowed.
    ASSERT_TRUE(pump_until(all, [&] {
        bool done = true;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // With sent at 0 and no echoes the player sends seq 0 and sent becomes 1. Nothing more
            // goes out until one own echo is back, and at 20 the player stops. So each player has
            // at most one message under way.
            if (sent[i] < msgs && own_echoes(all[i]) == sent[i]) {
                all[i]->client.send_chat("{\"seq\":\"" + std::to_string(sent[i]++) + "\"}");
            }
            // Each player must end with 40 messages, its own 20 and the partner's 20. One player
            // short of that keeps the whole pump going.
            if (all[i]->chats.size() < static_cast<std::size_t>(2 * msgs)) done = false;
        }
        return done;
    }, std::chrono::milliseconds(60000)));
    pump_for(all, std::chrono::milliseconds(200));

    for (int i = 0; i < pairs; ++i) {
        Player* a = players[2 * i].get();
        Player* b = players[2 * i + 1].get();
        ASSERT_EQ(a->chats.size(), static_cast<std::size_t>(2 * msgs)) << a->name;
        EXPECT_EQ(a->chats, b->chats) << "pair " << i;
        std::map<std::string, int> next;
        for (const auto& [sender, text] : a->chats) {
            // A sender from outside the pair would mean that rooms leak into each other. The
            // counters below then check each sender's numbering from 0, as in the smaller chat
            // test.
            ASSERT_TRUE(sender == a->name || sender == b->name) << sender;
            EXPECT_EQ(text, "{\"seq\":\"" + std::to_string(next[sender]++) + "\"}");
        }
    }
}

// A port another server holds: start says so, and the server that could not
// start is destroyed without touching the event loops it gave back.
TEST_F(RoomServiceTest, AStartOnAPortInUseFailsAndLeavesNothingBehind) {
    auto config = test_config();
    // The first server, started by SetUp, is still listening on this port, so the second start has
    // to fail.
    config.port = server_->port();
    auto second = std::make_unique<RoomServer>(config);
    try {
        second->start();
        ADD_FAILURE() << "a second server started on a port in use";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot listen"), std::string::npos) << e.what();
    }
    // The failed server is destroyed here and not at the end of the test, so that the connect
    // below happens after its teardown and would reveal any harm done to the first.
    second.reset();
    Player ann("ann", address_);
    ann.connect();
    EXPECT_TRUE(pump_until({&ann}, [&] { return !ann.connects.empty(); })) << "the first server still serves";
}

}  // namespace
}  // namespace rooms::test
