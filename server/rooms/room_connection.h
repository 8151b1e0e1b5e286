#pragma once
// One client connection of the room service: the HTTP upgrade, then WebSocket
// frames in both directions, handed to the hub as text and taken from it as
// shared frames. Internal to the service (see room_server.cpp).
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace rooms {

class RoomHub;
struct RoomServerConfig;

// What a connection needs of the service that accepted it.
class ConnectionOwner {
public:
    virtual ~ConnectionOwner() = default;
    virtual const RoomServerConfig& config() const = 0;
    virtual RoomHub& hub() = 0;
    // The connection from `peer` is gone (called from its destructor, any thread).
    virtual void connection_gone(const boost::asio::ip::address& peer) = 0;
};

// Runs one of the service's event loops on the calling thread (frames made on
// it are sent from it, in one write per connection per round of handlers).
void run_io_thread(boost::asio::io_context& context);

// Takes over an accepted socket; the connection lives as long as its I/O does.
// `home` is the event loop the socket was accepted on.
void start_connection(boost::asio::io_context& home, boost::asio::ip::tcp::socket socket,
                      boost::asio::ip::address peer, ConnectionOwner& owner);

}  // namespace rooms
