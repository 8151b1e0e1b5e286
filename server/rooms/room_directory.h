#pragma once
// The index several room-service nodes share in Redis. Each room lives on the
// node that created it; the index knows every node's rooms, their properties and
// who holds or has been promised each seat, so that any node can answer a join
// by properties across all of them, and a seat is granted by one atomic script
// (two players can never take one seat, whichever nodes they came through).
//
// A node's record carries the address clients reach it at and expires unless
// the node renews it (`heartbeat_interval`, `node_ttl`); every node's heartbeat
// also sweeps the rooms of nodes whose record expired, so a node that dies is
// forgotten within a few seconds. When the index has lost this node's rooms
// (Redis restarted, or a write failed while it was away) the node is asked to
// publish them all again.
//
// Ids of rooms and sessions made by a node end in "." and the node's id, so any
// node can tell where one lives (`node_of`).
//
// Keys (all under `prefix`): node:<id> (address, expiring), nodes (set),
// node-rooms:<id> (set), room:<room> (hash: node, max, order, props, owner),
// props:<room> (hash), seats:<room> (hash: user -> "held" or the millisecond
// time a promised seat lapses), open:<len>:<key>=<value> (sorted sets of rooms
// with a free seat by property pair, oldest first), reserved (rooms with a
// promised seat, by when the earliest lapses), order (counter).
#include "server/rooms/redis_link.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace rooms {

// What the index holds of one room.
struct DirectoryRoom {
    std::string id;
    std::string owner;
    int max_users = 2;
    bool has_properties = false;
    std::map<std::string, std::string, std::less<>> properties;
    std::vector<std::string> members;  // users seated on the node
};

class RoomDirectory {
public:
    struct Config {
        std::string redis;         // "unix:/path" or "host:port"
        std::string node_address;  // "host:port" clients are sent to for this node's rooms
        std::string prefix = "padlark:";
        std::chrono::milliseconds heartbeat_interval{1000};
        std::chrono::milliseconds node_ttl{3000};
        // How long a seat promised to a player sent to another node is kept for them.
        std::chrono::milliseconds reservation{15000};
        std::chrono::milliseconds timeout{500};
    };

    explicit RoomDirectory(Config config);
    ~RoomDirectory();
    RoomDirectory(const RoomDirectory&) = delete;
    RoomDirectory& operator=(const RoomDirectory&) = delete;

    const std::string& node_id() const { return node_id_; }
    const Config& config() const { return config_; }

    // Registers the node (one heartbeat now; false when Redis cannot be reached,
    // the node keeps trying) and starts the heartbeat thread. `republish` is
    // called from that thread whenever the index needs every room of this node
    // again; it publishes them with `publish_room`. `end_session` (when set) is
    // called, from a thread of its own, when the user of one of this node's
    // sessions signed in on another node.
    using EndSession = std::function<void(const std::string& user, const std::string& session)>;
    bool start(std::function<void()> republish, EndSession end_session = nullptr);
    // Stops the heartbeat and removes this node and its rooms from the index.
    void stop();
    // Stops the heartbeat and leaves everything in the index, as a crash would.
    void abandon();

    enum class Outcome { done, full, missing, unavailable };

    // Writes a room as the node holds it now (new, changed, or again after a
    // loss): properties, and the seats of `members`; promised seats stay.
    Outcome publish_room(const DirectoryRoom& room);
    // A seat in one of this node's rooms for `user`: a seat promised to them, or
    // a free one. `missing` when the index does not know the room.
    Outcome claim_seat(const std::string& room, const std::string& user);
    Outcome release_seat(const std::string& room, const std::string& user);
    Outcome remove_room(const std::string& room);
    // Strikes every room of this node from the index (before publishing them all again).
    Outcome forget_own_rooms();

    struct Match {
        std::string room;     // empty: no open room matches
        std::string node;
        std::string address;  // of the node
    };
    // The oldest room on any live node with a free seat whose properties hold
    // every pair, its seat taken for `user` (held when the room is this node's,
    // promised for `reservation` otherwise). nullopt: Redis unreachable.
    std::optional<Match> reserve_by_properties(const std::string& user,
                                               const std::map<std::string, std::string, std::less<>>& wanted);

    // Records that `user` now holds `session` on this node; a session the user held
    // on another node is ended there (one session per user, as on one node).
    void announce_session(const std::string& user, const std::string& session);

    // The address of a live node; "" when it is not alive; nullopt: Redis unreachable.
    std::optional<std::string> node_address(const std::string& node);

    // A fresh id ending in this node's id.
    std::string tag(std::string id) const { return std::move(id) + "." + node_id_; }
    // The node id an id ends in, or "" when it carries none.
    static std::string node_of(std::string_view id);

    // Tests: whether the last heartbeat reached Redis, and how many times the
    // node published all its rooms again.
    bool registered() const { return registered_.load(); }
    std::uint64_t republish_count() const { return republished_.load(); }

private:
    void heartbeat_loop();
    // False when it was not running.
    bool stop_heartbeat();
    // One heartbeat and sweep; true when this node's record had been lost.
    std::optional<bool> beat();
    void mark_stale() { stale_.store(true); }
    // A command on the hub's link; nullopt at once while Redis is known to be away.
    std::optional<RedisReply> call(std::vector<std::string> args);

    const Config config_;
    const std::string node_id_;
    RedisLink link_;       // the hub's calls
    RedisLink beat_link_;  // the heartbeat thread's
    std::function<void()> republish_;
    std::unique_ptr<RedisSubscriber> subscriber_;
    std::thread thread_;
    std::mutex stop_mutex_;
    std::condition_variable stop_cv_;
    bool stopping_ = false;
    bool started_ = false;
    std::atomic<bool> stale_{false};
    std::atomic<bool> registered_{false};
    std::atomic<std::uint64_t> republished_{0};
};

}  // namespace rooms
