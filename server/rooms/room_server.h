#pragma once
// The real-time room service: a WebSocket endpoint (JSON frames, see
// protocol/rooms_protocol.h) where signed-in players meet in rooms of at most
// two seats, match by room properties, chat, and survive a dropped connection
// for a recovery allowance.
//
//   rooms::RoomServerConfig cfg;
//   cfg.session_key = settings.get_text("server.sessionKey");
//   rooms::RoomServer server(cfg);
//   std::uint16_t port = server.start();   // ws://127.0.0.1:<port>/rooms
//   ...
//   server.stop();
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace settings {
class Settings;
}

namespace rooms {

struct RoomServerConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0: any free port
    // Key the backend signs session tokens with; connect is refused without it.
    std::string session_key;
    // Key vouchers are signed with (server.voucherKey, shared with the backend
    // only). Empty: a departure brings no voucher.
    std::string voucher_key;

    // I/O threads, each with its own event loop; connections are spread over them
    // and the members of a room end up on one.
    int threads = 4;
    std::size_t max_connections = 20000;
    // Connections from one network address at a time (players behind one router
    // or carrier NAT share an address, so this is far above one player's need).
    std::size_t max_connections_per_address = 256;
    // Web pages allowed to open a connection (their Origin header, exactly). A
    // request without an Origin comes from a program, such as the game, and is let in.
    std::vector<std::string> allowed_origins;

    // Largest frame accepted (the whole JSON text) and largest chat text inside it.
    // A frame leaves room for a chat text written with escapes (up to 6 bytes a character).
    std::size_t max_frame_bytes = 32 * 1024;
    std::size_t max_chat_bytes = 4 * 1024;
    // Property tables: pairs per room, key and value lengths.
    std::size_t max_properties = 16;
    std::size_t max_property_key_bytes = 64;
    std::size_t max_property_value_bytes = 256;
    std::size_t max_name_bytes = 64;

    // Frames per second per connection (token bucket); over it the connection is closed.
    double messages_per_second = 200;
    double message_burst = 400;

    // Rooms one user may own at a time (empty rooms count until cleaned up).
    int rooms_per_user = 4;
    // Seats per room at most.
    int max_room_users = 2;

    // Bytes waiting to be written to one connection; past it the reader is too
    // slow and the connection is closed (its seat stays for recovery).
    std::size_t send_queue_bytes = 256 * 1024;
    // Room events kept for replay after a recovery, per room.
    std::size_t history_bytes = 512 * 1024;

    // A connection that sends nothing (not even a heartbeat) for this long is dropped.
    std::chrono::milliseconds heartbeat_timeout{6000};
    // Time from the WebSocket handshake until connect must have succeeded.
    std::chrono::milliseconds connect_timeout{10000};
    // A signed-in connection that holds no seat and sends nothing but heartbeats
    // for this long is closed: it is doing nothing useful.
    std::chrono::milliseconds idle_timeout{60000};
    // Time a connection closed for a full send queue gets to take its last frame
    // and the close frame before its socket is shut.
    std::chrono::milliseconds close_grace{2000};

    // Recovery allowance: the client asks for one (the game asks for 60 s); the
    // service grants at most the maximum. Without a request, a drop is a leave.
    int max_recovery_seconds = 120;
    int default_recovery_seconds = 0;
    // Clean-up time of a room: seconds an empty room lives on before it is
    // removed (the create request names it; the game uses 20). Capped here.
    int max_cleanup_seconds = 600;

    // Several nodes: the Redis server they share ("unix:/path/to/socket" or
    // "host:port"). Empty (the default): this process holds all its rooms alone.
    std::string redis;
    // "host:port" clients reach this node at; a client whose room or session is
    // here is sent to it. Empty: the listen address and the bound port.
    std::string node_address;
    // Prefix of every key the nodes keep in Redis (nodes sharing rooms share it).
    std::string redis_prefix = "padlark:";
    // A node renews its record this often; a record not renewed within the
    // time to live marks the node gone, and its rooms are forgotten.
    std::chrono::milliseconds node_heartbeat{1000};
    std::chrono::milliseconds node_ttl{3000};

    // Reads the [rooms] and [server] settings (address, port, limits).
    static RoomServerConfig from_settings(const settings::Settings& settings);
};

class RoomServer {
public:
    explicit RoomServer(RoomServerConfig config);
    ~RoomServer();
    RoomServer(const RoomServer&) = delete;
    RoomServer& operator=(const RoomServer&) = delete;

    // Binds, starts the I/O threads and returns the bound port. Lifts the
    // process's soft limit on open descriptors towards the hard limit when
    // max_connections needs more. Throws
    // std::runtime_error when the address cannot be bound or no session key is set.
    std::uint16_t start();
    // Closes every connection and joins the threads. Safe to call twice.
    void stop();

    std::uint16_t port() const;
    // Counters for tests and the load driver.
    std::size_t room_count() const;
    std::size_t connection_count() const;
    // With several nodes: this node's id (ending every room and session id it
    // makes) and whether its last heartbeat reached Redis. Empty/false alone.
    std::string node_id() const;
    bool node_registered() const;
    // Tests: ends the service as a crash would, leaving its record and rooms in
    // the index for the other nodes to sweep.
    void halt_for_test();
    // Descriptors this process may hold open (its soft limit); a little below it
    // is the most connections the service can take at once.
    static std::size_t descriptor_limit();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace rooms
