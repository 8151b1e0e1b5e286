#pragma once
// The game's client of the room service. One shared instance serves the whole
// game: operations may be called from the main thread at any time; the I/O runs
// on a thread of its own, and every event reaches the one registered listener on
// the main thread, through the engine's main-thread queue (so in a later frame).
//
// Results are the codes of protocol/rooms_protocol.h: connect gives exactly one
// on_connect_done per connect call (0, or a failure 1-7/10); a link that dies
// later (closed, or silent past the heartbeat timeout) gives on_connect_done(9),
// after which recover_connection gives 8 once restored. Chats sent while the link
// is down wait and go out after the recovery; room events missed meanwhile are
// replayed by the service, each exactly once, in order.
#include "platform/engine/settings.h"

#include <chrono>
#include <functional>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {
class MainThreadQueue;
}  // namespace engine

namespace rooms {

using PropertyTable = std::map<std::string, std::string>;

struct RoomData {
    std::string id;
    std::string name;
    std::string owner;
    int max_users = 0;
};

struct LiveRoomInfo {
    RoomData room;
    std::string owner;
    std::vector<std::string> users;  // earliest joiner first
};

// Every handler has an empty default; override what the game uses.
class RoomListener {
public:
    virtual ~RoomListener() = default;
    virtual void on_connect_done(int /*result*/) {}
    virtual void on_create_room_done(int /*result*/, const RoomData& /*room*/) {}
    virtual void on_join_room_done(int /*result*/, const RoomData& /*room*/) {}
    virtual void on_subscribe_room_done(int /*result*/, const std::string& /*room_id*/) {}
    virtual void on_get_live_room_info_done(int /*result*/, const LiveRoomInfo& /*info*/) {}
    virtual void on_update_properties_done(int /*result*/, const std::string& /*room_id*/) {}
    virtual void on_user_joined_room(const RoomData& /*room*/, const std::string& /*user*/) {}
    virtual void on_user_left_room(const RoomData& /*room*/, const std::string& /*user*/) {}
    virtual void on_user_paused(const std::string& /*room_id*/, const std::string& /*user*/) {}
    virtual void on_user_resumed(const std::string& /*room_id*/, const std::string& /*user*/) {}
    virtual void on_chat_received(const std::string& /*sender*/, const std::string& /*text*/) {}
    // An operation without a done event (chat, set recovery) was refused.
    virtual void on_operation_failed(const std::string& /*op*/, int /*result*/) {}
    // `departed_user` left `room_id` for good while this user stayed: `voucher`
    // lets this user make one write into the leaver's record (the keys of
    // protocol::rooms::departure), valid for a few minutes. Pass it to the
    // backend client with the write it allows.
    virtual void on_voucher_received(const std::string& /*room_id*/, const std::string& /*departed_user*/,
                                     const std::string& /*voucher*/) {}
};

struct RoomClientConfig {
    // "host:port" or "ws://host:port/rooms".
    std::string address;
    std::chrono::milliseconds heartbeat_interval{1000};
    // No frame from the service for this long: the link is dead (reported as 9).
    std::chrono::milliseconds heartbeat_timeout{5000};
    std::chrono::milliseconds connect_timeout{5000};
    // Pause between recovery attempts while the service cannot be reached.
    std::chrono::milliseconds retry_interval{1000};
    // Chats kept while the link is down (and until the service confirms them).
    std::size_t max_pending_chats = 1024;

    // Asked for the address on the first connect when `address` is empty (on
    // the client's I/O thread, as it may start a server): the game starts its
    // services only once they are needed.
    std::function<std::string()> address_on_demand;

    // rooms.address, rooms.heartbeatIntervalMs, rooms.heartbeatTimeoutMs; with no
    // rooms.address, the on-demand source the program set (if any).
    static RoomClientConfig from_settings(const engine::Settings& settings);
    // Set by the program's main; empty by default.
    static void set_default_address_on_demand(std::function<std::string()> source);
};

class RoomClient {
public:
    RoomClient(engine::MainThreadQueue& queue, RoomClientConfig config);
    ~RoomClient();
    RoomClient(const RoomClient&) = delete;
    RoomClient& operator=(const RoomClient&) = delete;

    // Main thread. The listener must outlive its registration (set null to clear).
    void set_listener(RoomListener* listener);

    void initialise(std::string api_key, std::string secret_key);
    // `session_token` is the one the backend gave this user at sign-in.
    void connect(std::string user_name, std::string session_token);
    void set_recovery_allowance(int seconds);
    void recover_connection();
    void disconnect();

    void create_room(std::string name, std::string owner, int max_users, std::optional<PropertyTable> properties,
                     int cleanup_time);
    void join_room(std::string room_id);
    void join_room_with_properties(PropertyTable properties);
    void subscribe_room(std::string room_id);
    void get_live_room_info(std::string room_id);
    void update_room_properties(std::string room_id, PropertyTable properties);
    void send_chat(std::string text);

    // Tests: cut the link at once, as a dead network would (no close frame).
    void drop_connection_for_test();
    // Tests: the network between this client and the service goes down (the
    // link is cut as above, and every new link fails at once, recoveries
    // included) or comes back (a recovery under way tries again at once).
    void set_network_down_for_test(bool down);
    // Tests: every chat this client is asked to send is shown to `lost` (on the
    // client's I/O thread) first; a chat it returns true for vanishes on its way
    // to the service: never sent, never sent again. Null: nothing is lost.
    void set_chat_loss_for_test(std::function<bool(const std::string& text)> lost);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace rooms
