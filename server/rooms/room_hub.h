#pragma once
// Rooms, seats, sessions and their rules, apart from any socket code. The
// WebSocket layer hands every text frame of a connection to `on_frame` on that
// connection's thread and reports its end through `on_closed`; the hub answers
// through the connection's `Outlet`.
//
// Locking: `mutex_` guards sessions, the room registry and every change of a
// room's seats; each room's own mutex guards its seats, its event numbers and
// its history, and is the only lock the chat path takes. Order: hub, room,
// outlet queue. Frames are queued on outlets under the room lock so that every
// member sees one order; the writing itself happens on the outlet's thread.
#include "protocol/rooms_protocol.h"
#include "server/rooms/room_server.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rooms {

struct UserSession;
struct Room;
class RoomDirectory;
struct DirectoryRoom;

// What the hub keeps per connection; touched only on the connection's thread.
struct ConnState {
    std::shared_ptr<UserSession> session;
    std::shared_ptr<Room> room;  // cached seat; the room's member list decides
    std::chrono::steady_clock::time_point opened = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point refilled = opened;
    // Last frame that asked for more than a heartbeat.
    std::chrono::steady_clock::time_point last_useful = opened;
    double tokens = 0;
};

// One connection as the hub sees it.
class Outlet {
public:
    virtual ~Outlet() = default;
    // Queues one text frame; frames leave in the order queued. Any thread.
    virtual void send(std::shared_ptr<const std::string> frame) = 0;
    // Ends the connection with a WebSocket close frame carrying `reason`. Any thread.
    virtual void close(std::string_view reason) = 0;
    // Asks that this connection be served by the thread serving `other` (the
    // member it shares a room with). Its own thread only; a hint, nothing more.
    virtual void follow(Outlet& /*other*/) {}

    ConnState state;
};

using OutletPtr = std::shared_ptr<Outlet>;
using Frame = std::shared_ptr<const std::string>;

struct UserSession {
    std::string user;
    std::string id;  // secret handle for recovery
    // Guarded by the hub mutex:
    OutletPtr outlet;  // null while paused
    std::shared_ptr<Room> room;
    int recovery_seconds = 0;
    std::uint64_t epoch = 0;  // bumped at every pause/resume; stale expiry timers check it
    bool ended = false;
    // Guarded by the room mutex of `room` (only chats inside a room count).
    std::uint64_t last_cseq = 0;
};

struct Member {
    std::shared_ptr<UserSession> session;
    OutletPtr outlet;  // null while paused
    bool subscribed = false;
    std::uint64_t ack = 0;  // highest room event the client has confirmed
};

struct HistoryEntry {
    std::uint64_t seq;
    Frame frame;
    const UserSession* exclude;  // the member this event is not meant for
    const UserSession* only;     // when set, the one member it is meant for
    bool meant_for(const UserSession* s) const { return s != exclude && (!only || s == only); }
};

struct Room {
    std::string id;
    std::string name;
    std::string owner;
    std::uint64_t order = 0;  // creation order, for "oldest open room first"
    int max_users = 2;
    bool has_properties = false;
    std::map<std::string, std::string, std::less<>> properties;
    int cleanup_seconds = 0;
    // Guarded by the hub mutex:
    std::uint64_t empty_epoch = 0;
    bool removed = false;

    std::mutex mutex;
    // Changed under both locks; read under either.
    std::vector<Member> members;  // earliest joiner first
    // Guarded by `mutex`:
    std::deque<HistoryEntry> history;
    std::size_t history_bytes = 0;
    std::uint64_t next_seq = 1;
};

class RoomHub {
public:
    using Schedule = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

    RoomHub(const RoomServerConfig& config, Schedule schedule);
    ~RoomHub();

    void on_open(const OutletPtr& outlet);
    void on_frame(const OutletPtr& outlet, std::string_view text);
    void on_closed(const OutletPtr& outlet);

    // Whether a connection is doing anything useful: a reason to close it now, or
    // when to look again. On the connection's thread.
    struct IdleVerdict {
        std::string_view close_reason;
        std::chrono::steady_clock::time_point next_check;
    };
    IdleVerdict idle_check(const Outlet& outlet, std::chrono::steady_clock::time_point now) const;

    // Closes every live connection and forgets all state (service stopping).
    void shutdown();

    // One node of several: rooms, seats and joins by properties go through the
    // index the nodes share. Set before the first connection; null (the default)
    // keeps every room in this process alone.
    void attach_directory(RoomDirectory* directory) { directory_ = directory; }
    // Publishes every room of this node to the index again (the directory's
    // thread, after the index lost them).
    void republish_rooms();
    // The user of this node's session `session` signed in on another node: the
    // session ends here as a sign-in elsewhere on this node would end it.
    void end_session_signed_in_elsewhere(const std::string& user, const std::string& session);

    std::size_t room_count() const;

private:
    struct Request;

    void handle_connect(const OutletPtr& o, const Request& r);
    void handle_recover(const OutletPtr& o, const Request& r);
    void handle_set_recovery(const OutletPtr& o, const Request& r);
    void handle_disconnect(const OutletPtr& o, const Request& r);
    void handle_create_room(const OutletPtr& o, const Request& r);
    void handle_join_room(const OutletPtr& o, const Request& r);
    void handle_join_props(const OutletPtr& o, const Request& r);
    void handle_subscribe(const OutletPtr& o, const Request& r);
    void handle_room_info(const OutletPtr& o, const Request& r);
    void handle_update_props(const OutletPtr& o, const Request& r);
    void handle_chat(const OutletPtr& o, const Request& r);
    // `text_literal` is the chat text as a valid JSON string literal, quotes included.
    void relay_chat(const OutletPtr& o, std::string_view text_literal, std::optional<std::int64_t> cseq,
                    std::optional<std::int64_t> ack);
    void handle_ping(const OutletPtr& o, const Request& r);

    // Everything below expects the hub mutex held.
    void seat_locked(const OutletPtr& o, const std::shared_ptr<UserSession>& s, const std::shared_ptr<Room>& room);
    void leave_room_locked(const std::shared_ptr<UserSession>& s);
    void end_session_locked(const std::shared_ptr<UserSession>& s);
    void schedule_cleanup_locked(const std::shared_ptr<Room>& room);
    void remove_room_locked(const std::shared_ptr<Room>& room);
    std::shared_ptr<Room> find_room_locked(std::string_view id) const;

    // With several nodes (hub mutex held): what the index should hold of a room,
    // a seat claimed there before a member is seated (false with the result to
    // give), and a join by properties answered from the whole index.
    DirectoryRoom directory_record_locked(const Room& room) const;
    bool claim_seat_locked(Room& room, const std::string& user, protocol::rooms::Result& failure);
    void join_props_across_nodes_locked(const OutletPtr& o, const std::shared_ptr<UserSession>& s,
                                        const std::map<std::string, std::string, std::less<>>& wanted);
    // A fresh id, ending in this node's id when there are several.
    std::string new_id(std::size_t random_bytes, std::string_view prefix = {}) const;

    // Room mutex held: numbers the event, keeps it for replay and queues it on
    // every subscribed, connected member other than `exclude` (or on `only`).
    void publish_room_locked(Room& room, Frame frame, std::uint64_t seq, const UserSession* exclude,
                             const UserSession* only = nullptr);
    // Room mutex held: a voucher for each member who stays after `leaver` left.
    void hand_out_vouchers_room_locked(Room& room, const UserSession& leaver);
    void trim_history_room_locked(Room& room);

    void expire(const std::weak_ptr<UserSession>& weak, std::uint64_t epoch);

    RoomServerConfig config_;
    Schedule schedule_;
    RoomDirectory* directory_ = nullptr;

    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Room>> rooms_by_order_;
    std::unordered_map<std::string, std::shared_ptr<Room>> rooms_by_id_;
    std::unordered_map<std::string, int> rooms_owned_;
    std::unordered_map<std::string, std::shared_ptr<UserSession>> sessions_by_id_;
    std::unordered_map<std::string, std::shared_ptr<UserSession>> sessions_by_user_;
    std::uint64_t room_counter_ = 0;
};

// Appends `text` to `out` as a JSON string literal (quotes included).
void append_json_string(std::string& out, std::string_view text);

// The common chat frame, read without building a document: a flat object whose
// keys are exactly "op" ("chat"), "text" and optionally "cseq" and "ack" (whole
// numbers). Anything else, or any doubt, returns false and the frame takes the
// general path.
struct QuickChat {
    std::string_view text_literal;  // valid JSON string literal, quotes included
    std::optional<std::int64_t> cseq;
    std::optional<std::int64_t> ack;
};
bool read_quick_chat(std::string_view frame, QuickChat& out);

}  // namespace rooms
