// The service's wire rules against frames the game's client would never send.
#include "protocol/rooms_protocol.h"
#include "raw_fixture.h"

namespace rooms::test {
namespace {

using protocol::rooms::Result;
using protocol::rooms::code;
namespace close_reason = protocol::rooms::close_reason;

using RoomProtocolTest = RawRoomTest;

// Alice's frame carries extra "sender" and "user" fields that both name bob. Bob must still
// receive the chat under the name alice signed in with.
TEST_F(RoomProtocolTest, ChatSenderIsAlwaysTheSignedInUser) {
    auto alice = signed_in("alice");
    auto bob = signed_in("bob");
    seat(*alice, *bob, "alice");

    // The text is itself JSON, but sent as a string: dump() escapes its inner quotes, and it has
    // to reach bob as the same string, not as an object.
    ASSERT_TRUE(alice->send_text(json{{"op", "chat"}, {"text", "{\"move\":\"3\"}"}, {"sender", "bob"}, {"user", "bob"}}.dump()));
    json got = await_event(*bob, "chat");
    EXPECT_EQ(got.value("sender", ""), "alice");
    EXPECT_EQ(got.value("text", ""), "{\"move\":\"3\"}");
}

// One connection is used throughout, so the accepted connect near the end also shows that the
// three refusals before it did not close or spoil the connection.
TEST_F(RoomProtocolTest, OperationsBeforeConnectAreRefused) {
    auto c = raw();
    EXPECT_EQ(call(*c, {{"op", "create_room"}, {"name", "x"}, {"owner", "x"}, {"max_users", 2}, {"cleanup", 20}},
                   "create_room_done")
                  .value("result", -1),
              code(Result::not_allowed));
    EXPECT_EQ(call(*c, {{"op", "join_props"}, {"properties", {{"a", "b"}}}}, "join_room_done").value("result", -1),
              code(Result::not_allowed));
    // A refused chat is reported through op_failed, while the create and join refusals above come
    // back in the done event of their own operation.
    EXPECT_EQ(call(*c, {{"op", "chat"}, {"text", "hi"}}, "op_failed").value("result", -1), code(Result::not_allowed));
    // The connection is still good for a proper connect.
    EXPECT_EQ(call(*c, {{"op", "connect"}, {"user", "x"}, {"token", token_for("x")}}, "connect_done").value("result", -1), 0);
    EXPECT_EQ(call(*c, {{"op", "connect"}, {"user", "x"}, {"token", token_for("x")}}, "connect_done").value("result", -1),
              code(Result::not_allowed))
        << "a second connect on one connection";
}

// All cases share one signed-in connection, so each reply also proves that the bad frame before it
// left the connection usable. A case that closed it would fail the ones after it.
TEST_F(RoomProtocolTest, BadFramesGetAFailureAndTheConnectionLivesOn) {
    auto c = signed_in("alice");
    struct Case {
        const char* what;
        std::string frame;
        // The event the failure must arrive in: op_failed when the op can't be recognised or is a
        // chat, otherwise the done event of that op.
        const char* ev;
        int result;
    };
    const std::vector<Case> cases{
        {"not JSON", "{oops", "op_failed", code(Result::bad_request)},
        {"not an object", "[1,2,3]", "op_failed", code(Result::bad_request)},
        {"op not text", R"({"op":5})", "op_failed", code(Result::bad_request)},
        {"unknown op", R"({"op":"teleport"})", "op_failed", code(Result::bad_request)},
        {"property not text", R"({"op":"create_room","name":"r","owner":"alice","max_users":2,"cleanup":20,"properties":{"IsRoomFull":false}})",
         "create_room_done", code(Result::bad_request)},
        {"properties not a table", R"({"op":"create_room","name":"r","owner":"alice","max_users":2,"cleanup":20,"properties":"x"})",
         "create_room_done", code(Result::bad_request)},
        {"too many seats", R"({"op":"create_room","name":"r","owner":"alice","max_users":3,"cleanup":20})",
         "create_room_done", code(Result::bad_request)},
        {"seats not a number", R"({"op":"create_room","name":"r","owner":"alice","max_users":"2","cleanup":20})",
         "create_room_done", code(Result::bad_request)},
        {"someone else as owner", R"({"op":"create_room","name":"r","owner":"bob","max_users":2,"cleanup":20})",
         "create_room_done", code(Result::not_allowed)},
        {"match value not text", R"({"op":"join_props","properties":{"pair":7}})", "join_room_done",
         code(Result::bad_request)},
        {"empty match table", R"({"op":"join_props","properties":{}})", "join_room_done", code(Result::bad_request)},
        {"room id missing", R"({"op":"join_room"})", "join_room_done", code(Result::bad_request)},
        {"update of an unknown room", R"({"op":"update_props","room":"r00","properties":{"a":"b"}})",
         "update_props_done", code(Result::not_found)},
        {"chat text not text", R"({"op":"chat","text":{"a":"b"}})", "op_failed", code(Result::bad_request)},
        {"chat outside a room", R"({"op":"chat","text":"hi"})", "op_failed", code(Result::not_allowed)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_TRUE(c->send_text(k.frame));
        json reply = await_event(*c, k.ev);
        EXPECT_EQ(reply.value("result", -1), k.result) << reply.dump();
    }
    // A last valid frame after all the bad ones, to show that the final case did no harm either.
    ASSERT_TRUE(c->send_text(R"({"op":"ping","ack":0})"));
    EXPECT_FALSE(await_event(*c, "pong").is_null());
}

// Alice and bob are seated first and left alone while other connections misbehave; their chat at
// the end shows that their room was not affected.
TEST_F(RoomProtocolTest, BinaryOrOversizedFramesCloseOnlyThatConnection) {
    auto alice = signed_in("alice");
    auto bob = signed_in("bob");
    seat(*alice, *bob, "alice");

    auto binary = signed_in("carol");
    ASSERT_TRUE(binary->send_binary("\x01\x02\x03"));
    // No event of this name is expected, so the wait ends with null, and only then is the close
    // checked.
    EXPECT_TRUE(await_event(*binary, "never").is_null());
    EXPECT_TRUE(binary->closed());
    EXPECT_EQ(binary->close_reason(), close_reason::malformed);

    auto big = signed_in("dave");
    // The text alone is 65536 characters, so the whole frame is larger still. The result of the
    // send is not asserted; what counts is that the connection ends up closed.
    big->send_text(json{{"op", "chat"}, {"text", std::string(64 * 1024, 'x')}}.dump());
    EXPECT_TRUE(await_event(*big, "never").is_null());
    EXPECT_TRUE(big->closed());

    // Erin is seated with a partner first, because a chat outside a room is refused with
    // not_allowed and would hide the answer wanted here. Her 5120 characters get a bad_request
    // reply, unlike the oversized frame above, which costs the connection.
    auto chatty = signed_in("erin");
    auto partner = signed_in("frank");
    seat(*chatty, *partner, "erin");
    ASSERT_TRUE(chatty->send_text(json{{"op", "chat"}, {"text", std::string(5 * 1024, 'x')}}.dump()));
    EXPECT_EQ(await_event(*chatty, "op_failed").value("result", -1), code(Result::bad_request))
        << "a chat text over the limit is refused";

    // The other room carries on.
    ASSERT_TRUE(alice->send_text(R"({"op":"chat","text":"still here"})"));
    EXPECT_EQ(await_event(*bob, "chat").value("text", ""), "still here");
}

TEST_F(RoomProtocolTest, FloodIsClosedWithAReason) {
    auto config = test_config();
    config.messages_per_second = 20;
    config.message_burst = 10;
    start(config);
    auto c = signed_in("alice");
    // Stops early once a send fails, which is fine here because the server may close the
    // connection before all 100 pings are out.
    for (int i = 0; i < 100 && c->send_text(R"({"op":"ping","ack":0})"); ++i) {
    }
    // Replies to the first pings may be waiting ahead of the close, so keep reading until it
    // shows. The bound lets the test fail instead of looping forever if no close comes.
    for (int i = 0; i < 200 && !c->closed(); ++i) c->read();
    EXPECT_TRUE(c->closed());
    EXPECT_EQ(c->close_reason(), close_reason::rate_limited);
}

// Bob subscribes and then stops reading while alice sends about 16 MB of chat. The server must
// drop bob once his queue is full, yet go on answering alice.
TEST_F(RoomProtocolTest, SlowReaderIsDroppedWithoutHoldingBackTheRoom) {
    auto config = test_config();
    // Limits this high keep the 4000 chats from being closed as a flood, which would end the
    // sender instead of the slow reader.
    config.messages_per_second = 1e6;
    config.message_burst = 1e6;
    // Room for about eight of the 4000-character chats sent below, since 32768 / 4000 is a little
    // over 8.
    config.send_queue_bytes = 32 * 1024;
    // Bob stays silent for a while, so the timeout is long enough that the full queue, not a
    // missed heartbeat, is what ends his connection.
    config.heartbeat_timeout = std::chrono::milliseconds(20000);
    start(config);
    auto sender = signed_in("alice");
    auto slow = signed_in("bob");
    // The sender does not listen to the room, so only the slow member's queue grows.
    json created = call(*sender, {{"op", "create_room"}, {"name", "r"}, {"owner", "alice"}, {"max_users", 2},
                                  {"properties", nullptr}, {"cleanup", 20}},
                        "create_room_done");
    const std::string id = created["room"]["id"];
    call(*sender, {{"op", "join_room"}, {"room", id}}, "join_room_done");
    call(*slow, {{"op", "join_room"}, {"room", id}}, "join_room_done");
    // Only bob subscribes. This is also his last read until the flood is over.
    call(*slow, {{"op", "subscribe"}, {"room", id}}, "subscribe_done");

    // 4000 characters stay below the 5120 that another test sees refused, so these chats are
    // relayed rather than answered with op_failed.
    const std::string frame = json{{"op", "chat"}, {"text", std::string(4000, 'm')}}.dump();
    for (int i = 0; i < 4000; ++i) ASSERT_TRUE(sender->send_text(frame));
    // Sent behind all 4000 chats on the same connection, so a pong shows that alice is still being
    // served after the flood.
    ASSERT_TRUE(sender->send_text(R"({"op":"ping","ack":0})"));
    EXPECT_FALSE(await_event(*sender, "pong").is_null()) << "the sender is not held back";

    int frames = 0;
    while (!slow->closed() && frames < 5000) {
        // Counts only successful reads: chats sent before the drop can still arrive ahead of the
        // close.
        if (slow->read()) ++frames;
    }
    EXPECT_TRUE(slow->closed());
    EXPECT_EQ(slow->close_reason(), close_reason::send_queue_full);
    EXPECT_LT(frames, 4000) << "the queue was cut, not delivered in full";
}

}  // namespace
}  // namespace rooms::test
