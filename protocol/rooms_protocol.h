#pragma once
// The room service's wire protocol, shared by the service and the game's client.
//
// Transport: WebSocket, one JSON object per text message.
//   client -> service: {"op": <operation>, ...fields}
//   service -> client: {"ev": <event>, ...fields}
//
// Operations and their fields (all texts unless marked):
//   connect       user, token (backend session token), recovery (int seconds, optional)
//   recover       user, token, session (from connect_done), ack (int), cseq (int)
//   set_recovery  seconds (int)
//   disconnect    -
//   create_room   name, owner, max_users (int), properties (object of texts, or null),
//                 cleanup (int seconds the room lives on once empty)
//   join_room     room
//   join_props    properties (object of texts)
//   subscribe     room
//   room_info     room
//   update_props  room, properties (object of texts; merged into the room's table)
//   chat          text, cseq (int, the client's running chat number), ack (int)
//   ping          ack (int: last room event number received)
//
// Events:
//   connect_done      result, session (on 0), cseq (on 8: last chat number accepted)
//   create_room_done  result, room (the room's description, see below)
//   join_room_done    result, room
//   subscribe_done    result, room (id)
//   room_info_done    result, room, owner, users (array, earliest joiner first)
//   update_props_done result, room (id)
//   user_joined       room (id), user, seq
//   user_left         room (id), user, seq
//   user_paused       room (id), user, seq
//   user_resumed      room (id), user, seq
//   chat              room (id), sender, text, seq
//   voucher           room (id), user (who left), voucher, seq: only to a member who
//                     stays when a seated member leaves for good (see `departure`)
//   op_failed         op, result (an operation without a done event was refused)
//   pong              cseq (last chat number accepted)
//
// Several nodes (rooms.redis set): every room lives on one node. A join_room_done
// or connect_done (of a recover) with result 11 (`moved`) carries `node`, the
// "host:port" of the node that holds the room or the session: the client goes
// there and asks again (join_room with the room's id, or recover). A node also
// answers 7 when the index the nodes share cannot be reached.
//
// A room description is {"id","name","owner","max_users"}. Room events carry a
// per-room running number `seq`; a client acknowledges the highest it has seen
// with `ack`, and after a recovery the service replays every room event above it.
#include <array>
#include <cstdint>
#include <string_view>

namespace protocol::rooms {

// Results of connect_done and of every *_done event.
enum class Result : int {
    success = 0,
    auth_failed = 1,       // session token missing, malformed, expired or for another user
    bad_request = 2,       // malformed frame, missing or ill-typed field, property not text
    not_found = 3,         // no such room, no room matches, recovery session unknown or expired
    room_full = 4,         // the room has no free seat
    not_allowed = 5,       // before connect, not a member, already connected or in another room
    limit_reached = 6,     // rooms per user, connections, or recovery history exhausted
    connection_error = 7,  // the service could not be reached or the link failed (client side)
    restored = 8,          // connect_done after a successful recovery
    connection_lost = 9,   // the link dropped; recover_connection can restore it (client side)
    not_initialised = 10,  // the client was used before initialise (client side)
    moved = 11,            // the room or session lives on another node, named in `node`
};

constexpr int code(Result r) { return static_cast<int>(r); }

// A short English text for logs and tests.
std::string_view result_text(int result);

namespace op {
inline constexpr std::string_view connect = "connect";
inline constexpr std::string_view recover = "recover";
inline constexpr std::string_view set_recovery = "set_recovery";
inline constexpr std::string_view disconnect = "disconnect";
inline constexpr std::string_view create_room = "create_room";
inline constexpr std::string_view join_room = "join_room";
inline constexpr std::string_view join_props = "join_props";
inline constexpr std::string_view subscribe = "subscribe";
inline constexpr std::string_view room_info = "room_info";
inline constexpr std::string_view update_props = "update_props";
inline constexpr std::string_view chat = "chat";
inline constexpr std::string_view ping = "ping";
}  // namespace op

namespace ev {
inline constexpr std::string_view connect_done = "connect_done";
inline constexpr std::string_view create_room_done = "create_room_done";
inline constexpr std::string_view join_room_done = "join_room_done";
inline constexpr std::string_view subscribe_done = "subscribe_done";
inline constexpr std::string_view room_info_done = "room_info_done";
inline constexpr std::string_view update_props_done = "update_props_done";
inline constexpr std::string_view user_joined = "user_joined";
inline constexpr std::string_view user_left = "user_left";
inline constexpr std::string_view user_paused = "user_paused";
inline constexpr std::string_view user_resumed = "user_resumed";
inline constexpr std::string_view chat = "chat";
inline constexpr std::string_view voucher = "voucher";
inline constexpr std::string_view op_failed = "op_failed";
inline constexpr std::string_view pong = "pong";
}  // namespace ev

// Field names.
namespace field {
inline constexpr std::string_view op = "op";
inline constexpr std::string_view ev = "ev";
inline constexpr std::string_view result = "result";
inline constexpr std::string_view user = "user";
inline constexpr std::string_view token = "token";
inline constexpr std::string_view session = "session";
inline constexpr std::string_view recovery = "recovery";
inline constexpr std::string_view seconds = "seconds";
inline constexpr std::string_view name = "name";
inline constexpr std::string_view owner = "owner";
inline constexpr std::string_view max_users = "max_users";
inline constexpr std::string_view properties = "properties";
inline constexpr std::string_view cleanup = "cleanup";
inline constexpr std::string_view room = "room";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view users = "users";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view sender = "sender";
inline constexpr std::string_view seq = "seq";
inline constexpr std::string_view ack = "ack";
inline constexpr std::string_view cseq = "cseq";
inline constexpr std::string_view voucher = "voucher";
inline constexpr std::string_view node = "node";
}  // namespace field

// When a seated member leaves a room for good (leaves, disconnects, or lets its
// recovery allowance run out), each member who stays gets a voucher
// (protocol/voucher.h) naming that member as the writer and the leaver's record
// as the target: it allows one write of these keys, so the game can record the
// loss of an opponent who walked away, and nothing else.
namespace departure {
inline constexpr std::string_view record_database = "player";
inline constexpr std::array<std::string_view, 2> record_keys{"gameslost", "gamescompleted"};
// Life of the voucher, in seconds.
inline constexpr int voucher_seconds = 300;
}  // namespace departure

// WebSocket close reasons the service gives when it ends a connection itself.
namespace close_reason {
inline constexpr std::string_view send_queue_full = "send queue full: reader too slow";
inline constexpr std::string_view rate_limited = "too many messages per second";
inline constexpr std::string_view malformed = "malformed frame";
inline constexpr std::string_view connect_timeout = "no connect in time";
inline constexpr std::string_view idle = "idle: no seat and nothing sent";
inline constexpr std::string_view replaced = "signed in elsewhere";
inline constexpr std::string_view disconnected = "disconnected";
inline constexpr std::string_view server_stopping = "service stopping";
}  // namespace close_reason

// Path of the WebSocket endpoint.
inline constexpr std::string_view endpoint_path = "/rooms";

}  // namespace protocol::rooms
