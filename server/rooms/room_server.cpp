// The room service's network side: settings, the listening socket, the I/O
// threads and the limits on who may connect. Connections live in
// room_connection.cpp, room rules in RoomHub.
#include <utility>

#include "server/rooms/room_server.h"

#include "platform/settings/settings.h"
#include "protocol/rooms_protocol.h"
#include "server/rooms/room_connection.h"
#include "server/rooms/room_directory.h"
#include "server/rooms/room_hub.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
namespace proto = protocol::rooms;

// Starts from the struct's defaults and passes most of them as the fallback, so a setting that is
// absent keeps the value given in room_server.h. Numbers are cast to the field's type without a
// range check here.
RoomServerConfig RoomServerConfig::from_settings(const settings::Settings& s) {
    RoomServerConfig c;
    c.address = s.get_text("rooms.listenAddress", c.address);
    c.port = static_cast<std::uint16_t>(s.get_int("rooms.port", c.port));
    c.session_key = s.get_text("server.sessionKey");
    c.voucher_key = s.get_text("server.voucherKey");
    c.threads = static_cast<int>(s.get_int("rooms.threads", c.threads));
    c.max_connections = static_cast<std::size_t>(s.get_int("rooms.maxConnections", static_cast<long long>(c.max_connections)));
    c.max_connections_per_address = static_cast<std::size_t>(
        s.get_int("rooms.maxConnectionsPerAddress", static_cast<long long>(c.max_connections_per_address)));
    // A comma-separated list of web origins, for example "https://play.example.org".
    std::istringstream origins(s.get_text("rooms.allowedOrigins"));
    // Spaces around an entry are trimmed and blank entries dropped, so "a, ,b" gives "a" and "b".
    // For a blank entry find_first_not_of returns npos and the first erase empties the string.
    for (std::string origin; std::getline(origins, origin, ',');) {
        origin.erase(0, origin.find_first_not_of(' '));
        origin.erase(origin.find_last_not_of(' ') + 1);
        if (!origin.empty()) c.allowed_origins.push_back(origin);
    }
    c.max_chat_bytes = static_cast<std::size_t>(s.get_int("rooms.maxChatBytes", static_cast<long long>(c.max_chat_bytes)));
    // Needs max_chat_bytes already read. The default 4096 gives 6 * 4096 + 1024 = 25600, so the
    // frame limit stays at 32768; a chat limit of 8192 raises it to 50176.
    c.max_frame_bytes = std::max(c.max_frame_bytes, 6 * c.max_chat_bytes + 1024);
    c.messages_per_second = static_cast<double>(s.get_int("rooms.messagesPerSecond", static_cast<long long>(c.messages_per_second)));
    c.message_burst = static_cast<double>(s.get_int("rooms.messageBurst", static_cast<long long>(c.message_burst)));
    c.rooms_per_user = static_cast<int>(s.get_int("rooms.roomsPerUser", c.rooms_per_user));
    c.send_queue_bytes = static_cast<std::size_t>(s.get_int("rooms.sendQueueBytes", static_cast<long long>(c.send_queue_bytes)));
    c.history_bytes = static_cast<std::size_t>(s.get_int("rooms.historyBytes", static_cast<long long>(c.history_bytes)));
    c.heartbeat_timeout = std::chrono::milliseconds(s.get_int("rooms.heartbeatTimeoutMs", c.heartbeat_timeout.count()));
    c.idle_timeout = std::chrono::milliseconds(s.get_int("rooms.idleTimeoutMs", c.idle_timeout.count()));
    c.max_recovery_seconds = static_cast<int>(s.get_int("rooms.maxRecoverySeconds", c.max_recovery_seconds));
    c.max_cleanup_seconds = static_cast<int>(s.get_int("rooms.maxCleanupSeconds", c.max_cleanup_seconds));
    c.redis = s.get_text("rooms.redis");
    c.node_address = s.get_text("rooms.nodeAddress");
    c.redis_prefix = s.get_text("rooms.redisPrefix", c.redis_prefix);
    c.node_heartbeat = std::chrono::milliseconds(s.get_int("rooms.nodeHeartbeatMs", c.node_heartbeat.count()));
    c.node_ttl = std::chrono::milliseconds(s.get_int("rooms.nodeTtlMs", c.node_ttl.count()));
    return c;
}

// Holds what the running service shares between its threads. The acceptor, its pause timer and
// next_context are used on the first event loop once the threads run; the counters are reached
// from several loops, hence the atomic and the address mutex. Members are destroyed in reverse
// order, so the acceptor and timer go before the contexts they are bound to, and the contexts,
// with handlers still queued in them, before hub_.
struct RoomServer::Impl final : ConnectionOwner {
    explicit Impl(RoomServerConfig c)
        : config_(std::move(c)),
          hub_(config_, [this](std::chrono::milliseconds delay, std::function<void()> fn) {
              schedule(delay, std::move(fn));
          }) {}

    // Runs fn on the first loop's thread after the delay. The handler holds the timer's own
    // shared_ptr, which keeps it alive until it fires. Without contexts (before start() or after
    // stop()) the callback is dropped.
    void schedule(std::chrono::milliseconds delay, std::function<void()> fn) {
        if (contexts.empty()) return;
        auto timer = std::make_shared<net::steady_timer>(*contexts.front(), delay);
        timer->async_wait([timer, fn = std::move(fn)](beast::error_code ec) {
            if (!ec) fn();
        });
    }

    void do_accept() {
        // Round robin: with four loops, successive accepts get loops 0, 1, 2, 3, 0. The new socket
        // belongs to ctx, but this handler runs on the acceptor's loop, the first, so next_context
        // needs no lock.
        auto& ctx = *contexts[next_context++ % contexts.size()];
        acceptor->async_accept(ctx, [this, &ctx](beast::error_code ec, tcp::socket socket) {
            // An accept that finished just before stop() closed the acceptor still arrives without
            // an error, so is_open() is checked too; otherwise the chain would go on.
            if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
            if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space || ec == net::error::no_memory ||
                ec.value() == ENFILE) {
                // Out of descriptors or memory: the waiting connection stays queued and
                // accepting again at once would fail at once, round and round. Wait a
                // little for connections to end.
                accept_pause->expires_after(std::chrono::milliseconds(100));
                // cancel() cannot recall a wait that has already expired, so the acceptor is
                // looked at again before accepting resumes.
                accept_pause->async_wait([this](beast::error_code wait_ec) {
                    if (!wait_ec && acceptor && acceptor->is_open()) do_accept();
                });
                return;
            }
            if (!ec) {
                beast::error_code peer_ec;
                const auto peer = socket.remote_endpoint(peer_ec).address();
                // take_address() must stay last: it counts the peer when it succeeds, and a
                // refusal after it would leave that count behind. Reading connections and raising
                // it later cannot overshoot the limit, because only this loop raises it.
                if (peer_ec || connections.load() >= config_.max_connections || !take_address(peer)) {
                    beast::error_code ignored;
                    socket.close(ignored);
                } else {
                    // Counted before the connection starts, since it may end on another loop's
                    // thread and the unsigned total must not be lowered first.
                    ++connections;
                    start_connection(ctx, std::move(socket), peer, *this);
                }
            }
            do_accept();
        });
    }

    // Counts a connection from `peer`; false when that address holds its limit already.
    bool take_address(const net::ip::address& peer) {
        std::lock_guard lock(addresses_mutex);
        // An address seen for the first time starts at zero. With a limit of 256, the 256th
        // connection is let in and the 257th refused.
        auto& n = per_address[peer];
        if (n >= config_.max_connections_per_address) return false;
        ++n;
        return true;
    }

    const RoomServerConfig& config() const override { return config_; }
    RoomHub& hub() override { return hub_; }
    // Undoes one successful accept, so it must be called exactly once per started connection. An
    // address that reaches zero is erased, which keeps the map to addresses now connected. The
    // total falls last, so when stop() reads zero the address entries are settled.
    void connection_gone(const net::ip::address& peer) override {
        {
            std::lock_guard lock(addresses_mutex);
            auto it = per_address.find(peer);
            if (it != per_address.end() && --it->second == 0) per_address.erase(it);
        }
        --connections;
    }

    RoomServerConfig config_;
    // Built from config_, so it must be declared after it. contexts does not exist yet at that
    // point, so the hub's constructor must not call the scheduler it is given.
    RoomHub hub_;
    // Null unless rooms.redis is set. The hub keeps only a raw pointer to it.
    std::unique_ptr<RoomDirectory> directory;
    std::vector<std::unique_ptr<net::io_context>> contexts;
    // Keep each loop's run() from returning while it has nothing to do.
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    std::vector<std::thread> threads;
    std::optional<tcp::acceptor> acceptor;
    std::optional<net::steady_timer> accept_pause;
    std::size_t next_context = 0;
    std::atomic<std::size_t> connections{0};
    std::mutex addresses_mutex;
    std::map<net::ip::address, std::size_t> per_address;
    // The port actually bound, which differs from config_.port when that is 0.
    std::uint16_t port = 0;
    // A plain flag without a lock: start() and stop() must not run at the same time.
    bool running = false;
};

namespace {

// Descriptors the service needs beside its connections (listening socket, the
// event loops, the process's own files) are far fewer than this.
constexpr rlim_t kSpareDescriptors = 256;

// Every connection holds a descriptor. Any process may lift its soft limit up
// to the hard one, so do it when max_connections needs more; past the hard
// limit only the operator can help (descriptor_limit() tells).
void lift_descriptor_limit(std::size_t max_connections) {
    // With max_connections 20000 the wish is 20256. A soft limit of 1024 rises to 20256 under a
    // hard limit of 524288, but only to 4096 under a hard limit of 4096. If setrlimit fails, the
    // old limit stays and the service still starts.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return;
    const rlim_t want = static_cast<rlim_t>(max_connections) + kSpareDescriptors;
    if (lim.rlim_cur >= want || lim.rlim_cur == lim.rlim_max) return;
    lim.rlim_cur = lim.rlim_max == RLIM_INFINITY ? want : std::min(want, lim.rlim_max);
    setrlimit(RLIMIT_NOFILE, &lim);
}

}  // namespace

std::size_t RoomServer::descriptor_limit() {
    // Returns 0 when the limit cannot be read and the largest size_t when there is none.
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) != 0) return 0;
    return lim.rlim_cur == RLIM_INFINITY ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(lim.rlim_cur);
}

RoomServer::RoomServer(RoomServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}

RoomServer::~RoomServer() { stop(); }

// Sets up in dependency order: event loops, listening socket, directory, first accept, threads. No
// I/O thread runs until the end, so the earlier steps can touch shared objects without locks. A
// call while running just returns the bound port.
std::uint16_t RoomServer::start() {
    auto& d = *impl_;
    if (d.running) return d.port;
    if (d.config_.session_key.empty()) throw std::runtime_error("room service: server.sessionKey is not set");
    if (!d.config_.redis.empty() && !RedisLink::valid_address(d.config_.redis))
        throw std::runtime_error("room service: rooms.redis must be \"unix:/path\" or \"host:port\", not \"" +
                                 d.config_.redis + "\"");
    const int n = std::max(1, d.config_.threads);
    for (int i = 0; i < n; ++i) {
        // The hint 1 tells Asio that a single thread runs this context, which lets it save on
        // locking.
        d.contexts.push_back(std::make_unique<net::io_context>(1));
        d.guards.push_back(net::make_work_guard(*d.contexts.back()));
    }
    beast::error_code ec;
    auto address = net::ip::make_address(d.config_.address, ec);
    if (ec) throw std::runtime_error("room service: bad listen address " + d.config_.address);
    tcp::endpoint endpoint(address, d.config_.port);
    lift_descriptor_limit(d.config_.max_connections);
    d.acceptor.emplace(*d.contexts.front());
    d.accept_pause.emplace(*d.contexts.front());
    d.acceptor->open(endpoint.protocol(), ec);
    // Lets a restarted service bind while old connections on the port linger in TIME_WAIT. Each
    // step runs only if the one before succeeded, so ec keeps the first failure for the message.
    if (!ec) d.acceptor->set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) d.acceptor->bind(endpoint, ec);
    if (!ec) d.acceptor->listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        // The acceptor and timer refer to the first context, and the guards to theirs, so they are
        // released before the contexts.
        d.acceptor.reset();
        d.accept_pause.reset();  // its event loop goes next
        d.guards.clear();
        d.contexts.clear();
        throw std::runtime_error("room service: cannot listen on " + d.config_.address + ":" +
                                 std::to_string(d.config_.port) + ": " + ec.message());
    }
    // Read back from the socket because port 0 lets the system choose; the node address below is
    // built from it.
    d.port = d.acceptor->local_endpoint().port();
    if (!d.config_.redis.empty()) {
        RoomDirectory::Config dc;
        dc.redis = d.config_.redis;
        dc.prefix = d.config_.redis_prefix;
        dc.heartbeat_interval = d.config_.node_heartbeat;
        dc.node_ttl = d.config_.node_ttl;
        dc.node_address = d.config_.node_address;
        if (dc.node_address.empty()) {
            // Clients cannot be sent to "all addresses": such a node must say where it is reached.
            if (address.is_unspecified()) {
                d.acceptor.reset();
                d.accept_pause.reset();
                d.guards.clear();
                d.contexts.clear();
                throw std::runtime_error("room service: listening on " + d.config_.address +
                                         " with rooms.redis set needs rooms.nodeAddress (where clients reach this node)");
            }
            dc.node_address = (address.is_v6() ? "[" + address.to_string() + "]" : address.to_string()) + ":" +
                              std::to_string(d.port);
        }
        d.directory = std::make_unique<RoomDirectory>(std::move(dc));
        // Attached before the first accept, as the hub reads this pointer without a lock.
        d.hub_.attach_directory(d.directory.get());
        d.directory->start([&d] { d.hub_.republish_rooms(); },
                           [&d](const std::string& user, const std::string& session) {
                               d.hub_.end_session_signed_in_elsewhere(user, session);
                           });
    }
    // Queued before the threads exist, so this thread does not race with the first loop over the
    // acceptor.
    d.do_accept();
    for (auto& ctx : d.contexts) d.threads.emplace_back([c = ctx.get()] { run_io_thread(*c); });
    d.running = true;
    return d.port;
}

// Must not be called from one of the service's I/O threads, which would then join itself. New
// connections are cut off first, then live ones closed, and objects are destroyed only after the
// joins.
void RoomServer::stop() {
    auto& d = *impl_;
    if (!d.running) return;
    d.running = false;
    // The acceptor and timer are not safe to use from two threads at once, so closing them is left
    // to the loop that uses them.
    net::post(*d.contexts.front(), [&d] {
        beast::error_code ignored;
        d.acceptor->close(ignored);
        d.accept_pause->cancel();
    });
    d.hub_.shutdown();
    // The index forgets this node and its rooms at once (not only when its record expires).
    if (d.directory) d.directory->stop();
    // Give the close frames a moment to leave (a connection object goes once its
    // socket is done), then stop the loops. With nothing connected there is no wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    while (d.connections.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.guards.clear();
    // Makes run() return even if handlers or connections remain after the 50 ms.
    for (auto& ctx : d.contexts) ctx->stop();
    for (auto& t : d.threads) t.join();
    d.threads.clear();
    d.acceptor.reset();
    d.accept_pause.reset();
    // Destroys handlers that never ran, and with them the timers schedule() made.
    d.contexts.clear();
}

std::uint16_t RoomServer::port() const { return impl_->port; }
std::string RoomServer::node_id() const { return impl_->directory ? impl_->directory->node_id() : std::string(); }
bool RoomServer::node_registered() const { return impl_->directory && impl_->directory->registered(); }

void RoomServer::halt_for_test() {
    // Comes before stop(), which would otherwise withdraw this node from the index in the orderly
    // way.
    if (impl_->directory) impl_->directory->abandon();
    stop();
}
std::size_t RoomServer::room_count() const { return impl_->hub_.room_count(); }
std::size_t RoomServer::connection_count() const { return impl_->connections.load(); }

}  // namespace rooms
