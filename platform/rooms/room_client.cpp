// The room client's I/O: one WebSocket link at a time on the client's own
// thread, one write at a time, a heartbeat that both keeps the service's idle
// check happy and notices a silent service. Beast stays in this file.
#include <utility>

#include "platform/rooms/room_client.h"

#include "platform/engine/main_thread_queue.h"
#include "platform/engine/settings.h"
#include "protocol/rooms_protocol.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <thread>

namespace rooms {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using json = nlohmann::json;
namespace proto = protocol::rooms;
using proto::Result;
using Clock = std::chrono::steady_clock;

namespace {
// The static is built on first use, so setting the source does not depend on the order in which
// globals are initialised.
std::function<std::string()>& default_address_on_demand() {
    static std::function<std::string()> source;
    return source;
}
}  // namespace

// Reaches only configurations that from_settings makes afterwards; one made earlier keeps the
// source it copied.
void RoomClientConfig::set_default_address_on_demand(std::function<std::string()> source) {
    default_address_on_demand() = std::move(source);
}

RoomClientConfig RoomClientConfig::from_settings(const engine::Settings& s) {
    RoomClientConfig c;
    c.address = s.get_text("rooms.address");
    // A configured address wins. The source is only copied here; it is asked at the first connect.
    if (c.address.empty()) c.address_on_demand = default_address_on_demand();
    c.heartbeat_interval = std::chrono::milliseconds(s.get_int("rooms.heartbeatIntervalMs", c.heartbeat_interval.count()));
    c.heartbeat_timeout = std::chrono::milliseconds(s.get_int("rooms.heartbeatTimeoutMs", c.heartbeat_timeout.count()));
    return c;
}

namespace {

// Where a link goes: the front door the game was given, or the node of the
// service that holds its room.
struct Target {
    std::string host, port, path;

    // "host:port", "ws://host:port/path".
    static Target parse(std::string a) {
        Target t;
        if (a.rfind("ws://", 0) == 0) a = a.substr(5);
        t.path = std::string(proto::endpoint_path);
        // The path is cut off before the port is looked for, so a colon inside the path is not
        // taken for the port separator.
        if (auto slash = a.find('/'); slash != std::string::npos) {
            t.path = a.substr(slash);
            a = a.substr(0, slash);
        }
        auto colon = a.rfind(':');
        t.host = colon == std::string::npos ? a : a.substr(0, colon);
        t.port = colon == std::string::npos ? "80" : a.substr(colon + 1);
        return t;
    }
};

// Redirects followed for one request before it counts as failed.
constexpr int kMaxHops = 3;

// One WebSocket connection with its buffers and its queue of outgoing frames. The handlers of its
// pending operations hold it by shared_ptr, so it outlives the client's own pointer until the last
// of them has run.
struct Link {
    explicit Link(net::io_context& ioc) : ws(ioc), resolver(ioc) {}
    websocket::stream<beast::tcp_stream> ws;
    tcp::resolver resolver;
    beast::flat_buffer buffer;
    // The front frame is the one being written and must stay in place until that write completes.
    // Appending to a deque leaves references to its elements valid, so new frames can queue
    // meanwhile.
    std::deque<std::string> out;
    // Beast allows one write at a time on a stream; this tells write() whether a running chain
    // will pick up the new frame.
    bool writing = false;
    // Also limited to one at a time: hop_failed looks here before it starts reading a link it
    // takes back.
    bool reading = false;
    bool open = false;
    // Marks a link the client has let go of: its writes continue although its number is stale, and
    // it is closed once the queue is empty.
    bool close_when_drained = false;
    // Equal to link_gen while the link is current. Handlers compare the two and ignore results of
    // a link that was dropped, parked or replaced.
    std::uint64_t gen = 0;
};

// Absent fields keep defaults and a value that is no object gives an empty room. A field of the
// wrong type throws, which read() catches by skipping the frame.
RoomData room_from(const json& j) {
    RoomData r;
    if (!j.is_object()) return r;
    r.id = j.value(std::string(proto::field::id), std::string());
    r.name = j.value(std::string(proto::field::name), std::string());
    r.owner = j.value(std::string(proto::field::owner), std::string());
    r.max_users = j.value(std::string(proto::field::max_users), 0);
    return r;
}

// Starts from an explicit object so that an empty table is sent as {} and not as null.
json table_json(const PropertyTable& t) {
    json j = json::object();
    for (const auto& [k, v] : t) j[k] = v;
    return j;
}

}  // namespace

// The client's state and its link. The I/O thread owns the connection state, so it needs no mutex:
// public calls reach it through on_io, and results go back to the main thread through emit.
struct RoomClient::Impl : std::enable_shared_from_this<RoomClient::Impl> {
    // idle has no session; connecting covers a first connect and a hop to another node; lost keeps
    // the session but waits for recover_connection; recovering retries until the allowance is used
    // up.
    enum class State { idle, connecting, connected, lost, recovering };

    Impl(engine::MainThreadQueue& q, RoomClientConfig c) : queue(q), config(std::move(c)) {
        if (config.address.empty()) address_on_demand = std::move(config.address_on_demand);
        config.address_on_demand = nullptr;
        parse_address();
    }
    std::function<std::string()> address_on_demand;  // main thread only; handed to the I/O thread by connect

    // ---- main thread -----------------------------------------------------------------
    engine::MainThreadQueue& queue;
    RoomClientConfig config;
    // Used on the main thread only: set_listener writes it there and the calls queued by emit read
    // it there.
    RoomListener* listener = nullptr;

    // Queues a listener call for the main thread. It holds the client weakly, so an event still
    // queued when the client is destroyed is dropped. As fn runs later, it must carry its data by
    // value.
    template <class F>
    void emit(F fn) {
        queue.post([weak = weak_from_this(), fn = std::move(fn)] {
            auto self = weak.lock();
            if (self && self->listener) fn(*self->listener);
        });
    }

    // Work posted from one thread runs in the order posted, so a connect followed by a chat
    // arrives that way round. Callers capture a raw Impl pointer, which holds because the
    // destructor joins the thread before releasing it.
    template <class F>
    void on_io(F fn) {
        net::post(ioc, std::move(fn));
    }

    // ---- I/O thread ------------------------------------------------------------------
    net::io_context ioc;
    // Keeps ioc.run() from returning when nothing is pending; resetting it lets the thread end
    // once the remaining handlers are done.
    std::optional<net::executor_work_guard<net::io_context::executor_type>> guard;
    std::thread thread;
    net::steady_timer heartbeat{ioc};
    net::steady_timer retry{ioc};
    std::shared_ptr<Link> link;
    // Raised whenever a link is opened, dropped, parked or taken back, which makes handlers bound
    // to the previous number stale.
    std::uint64_t link_gen = 0;

    State state = State::idle;
    bool initialised = false;
    Target front;  // the address the game was given
    Target node;   // the node holding this client's session
    Target at;     // where the current link goes
    std::string user, token, session;
    int recovery_seconds = -1;  // -1: not asked for
    // The room that last_seq counts for; a change of room starts the count again.
    std::string room_id;
    // Highest event number seen in the room. It goes out as the acknowledgement in pings, chats
    // and recover requests.
    std::uint64_t last_seq = 0;
    // Starts at 1 so that 0, read when an answer carries no number, confirms nothing.
    std::uint64_t next_cseq = 1;
    std::deque<std::pair<std::uint64_t, std::string>> pending;  // chats not yet confirmed
    // The recovery allowance runs from here, not from the moment recovery was asked for.
    Clock::time_point lost_at{};
    Clock::time_point last_rx{};
    // Test seams: a network that is down, and chats lost on their way out.
    bool network_down = false;
    std::function<bool(const std::string&)> chat_lost;

    void parse_address() { front = node = at = Target::parse(config.address); }

    // A join sent on to the node holding the room: the link to the node the client
    // came from stays open (`parked`) until the new node has taken the connect.
    std::shared_ptr<Link> parked;
    // The address `at` returns to when a hop fails or is abandoned.
    Target parked_at;
    std::string hop_room;  // non-empty while hopping
    int hops = 0;          // redirects followed for the request under way

    // The guard and the first timer are set up before the thread exists, so run() has work to wait
    // for and nothing here races with a handler.
    void start_thread() {
        guard.emplace(net::make_work_guard(ioc));
        arm_heartbeat();
        thread = std::thread([this] { ioc.run(); });
    }

    // Timers and links belong to the I/O thread, so the teardown is posted to it. A link released
    // by disconnect() is not `link` any more and may still be sending its last frame, which the
    // wait below allows for.
    void stop_thread() {
        on_io([this] {
            heartbeat.cancel();
            retry.cancel();
            drop_parked();
            drop_link();
            guard.reset();
        });
        // Let a last disconnect frame leave, but never wait on a silent service.
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (!ioc.stopped() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Ends run() even with operations pending. After the join no handler can run, so the raw
        // pointers they hold do no harm.
        ioc.stop();
        if (thread.joinable()) thread.join();
    }

    // -- link --------------------------------------------------------------------------

    void open_link(std::function<void()> on_open) {
        // Resolves, connects and shakes hands in turn, then calls on_open. A failure at any step
        // goes to link_failed, which acts on `state`, so the caller must have set the state before
        // calling.
        drop_link();
        auto l = std::make_shared<Link>(ioc);
        l->gen = ++link_gen;
        link = l;
        // Posted rather than called, so the failure arrives after open_link has returned, as a
        // real one does.
        if (network_down) {
            // No route to the service: the attempt fails, as a dead network's would.
            net::post(ioc, [this, l] { link_failed(l); });
            return;
        }
        beast::get_lowest_layer(l->ws).expires_after(config.connect_timeout);
        l->resolver.async_resolve(at.host, at.port, [this, l, on_open](beast::error_code ec, tcp::resolver::results_type res) {
            // The link may have been dropped or replaced while this step was pending. Each later
            // step checks the same before touching shared state.
            if (l->gen != link_gen) return;
            if (ec) return link_failed(l);
            beast::get_lowest_layer(l->ws).async_connect(res, [this, l, on_open](beast::error_code ec2, const tcp::endpoint&) {
                if (l->gen != link_gen) return;
                if (ec2) return link_failed(l);
                // Turns off Nagle's algorithm, so small frames leave without waiting for more
                // data.
                beast::get_lowest_layer(l->ws).socket().set_option(tcp::no_delay(true), ec2);
                // The connect deadline would otherwise stay armed and cut the established link;
                // from here the WebSocket layer's own handshake timeout applies.
                beast::get_lowest_layer(l->ws).expires_never();
                websocket::stream_base::timeout t{};
                t.handshake_timeout = config.connect_timeout;
                // Beast neither pings nor ends an idle link here, because arm_heartbeat does the
                // pinging and judges the silence.
                t.idle_timeout = websocket::stream_base::none();
                t.keep_alive_pings = false;
                l->ws.set_option(t);
                l->ws.async_handshake(at.host + ":" + at.port, at.path, [this, l, on_open](beast::error_code ec3) {
                    if (l->gen != link_gen) return;
                    if (ec3) return link_failed(l);
                    l->open = true;
                    // Without a fresh time the heartbeat would measure silence from an earlier
                    // link, or from the clock's zero point, and could fail this link at once.
                    last_rx = Clock::now();
                    read(l);
                    on_open();
                });
            });
        });
    }

    // Closes the socket without a goodbye, losing frames still queued. The cancelled operations
    // report later with an error, which their stale number hides. The state is left for the caller
    // to set.
    void drop_link() {
        if (!link) return;
        beast::error_code ignored;
        beast::get_lowest_layer(link->ws).socket().close(ignored);
        ++link_gen;  // every handler of the old link is now stale
        link.reset();
    }

    void read(const std::shared_ptr<Link>& l) {
        l->reading = true;
        l->ws.async_read(l->buffer, [this, l](beast::error_code ec, std::size_t) {
            l->reading = false;
            if (l->gen != link_gen) return;
            if (ec) return link_failed(l);
            last_rx = Clock::now();
            auto data = l->buffer.data();
            // With exceptions off, bad text gives a discarded value, which is_object() turns down.
            json j = json::parse(std::string_view(static_cast<const char*>(data.data()), data.size()), nullptr, false);
            // async_read appends to the buffer, so the old frame must go before the next one is
            // read.
            l->buffer.consume(l->buffer.size());
            if (j.is_object()) {
                try {
                    handle_event(j);
                } catch (const json::exception&) {
                    // A frame of the wrong shape is skipped; the link stays up.
                }
            }
            // The event may have dropped or parked the link; then reading stops here, and
            // hop_failed starts it again if the link is taken back.
            if (l->gen == link_gen) read(l);
        });
    }

    // Without an open link the frame is dropped silently. Chats survive that because do_chat keeps
    // them in `pending`.
    void write(std::string frame) {
        auto l = link;
        if (!l || !l->open) return;
        l->out.push_back(std::move(frame));
        if (!l->writing) do_write(l);
    }

    // Writes the front frame and calls itself on completion until the queue is empty, which keeps
    // one write under way and the frames in order.
    void do_write(const std::shared_ptr<Link>& l) {
        if (l->out.empty()) {
            l->writing = false;
            if (l->close_when_drained) {
                l->ws.async_close(websocket::close_code::normal, [l](beast::error_code) {});
            }
            return;
        }
        l->writing = true;
        l->ws.async_write(net::buffer(l->out.front()), [this, l](beast::error_code ec, std::size_t) {
            // A link being left goes on sending its goodbye although its number is stale. If that
            // fails, the chain just ends and nothing is reported.
            if (l->gen != link_gen && !l->close_when_drained) return;
            if (ec) {
                if (l->gen == link_gen) link_failed(l);
                return;
            }
            l->out.pop_front();
            do_write(l);
        });
    }

    // The single way a broken link changes the state. As drop_link makes the number stale, a
    // second failure of the same link returns at once and is not reported twice.
    void link_failed(const std::shared_ptr<Link>& l) {
        if (l->gen != link_gen) return;
        drop_link();
        switch (state) {
            case State::connecting:
                // A failed hop is no lost connection: the parked link takes over again.
                if (!hop_room.empty()) return hop_failed();
                state = State::idle;
                emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::connection_error)); });
                break;
            case State::connected:
                // The session and the unconfirmed chats are kept, since do_recover needs them.
                state = State::lost;
                lost_at = Clock::now();
                emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::connection_lost)); });
                break;
            case State::recovering:
                // The listener hears nothing of a single failed attempt, only of the final
                // outcome.
                schedule_retry();
                break;
            case State::idle:
            case State::lost:
                break;
        }
    }

    // Runs for the life of the thread, re-arming itself in any state. Only the cancel in
    // stop_thread ends it.
    void arm_heartbeat() {
        heartbeat.expires_after(config.heartbeat_interval);
        heartbeat.async_wait([this](beast::error_code ec) {
            if (ec) return;
            if (link && link->open) {
                // Judged on an open link in any state, so a service that accepts the handshake but
                // never answers the connect or recover is noticed too. Any frame counts as a sign
                // of life, not just a pong.
                if (Clock::now() - last_rx > config.heartbeat_timeout) {
                    link_failed(link);  // the service went silent
                } else if (state == State::connected) {
                    json j{{proto::field::op, proto::op::ping}, {proto::field::ack, last_seq}};
                    write(j.dump());
                }
            }
            arm_heartbeat();
        });
    }

    // -- connect and recovery ----------------------------------------------------------

    // -- redirects -------------------------------------------------------------------------

    // The room lives on another node: connect there, then ask for the room again.
    void hop_to_room(const std::string& address, const std::string& room) {
        // Three redirects are followed and the fourth fails, as ++hops is then 4. The current link
        // and the connected state stay as they are; only the join fails.
        if (++hops > kMaxHops || address.empty() || room.empty() || !link) {
            hops = 0;
            return emit([room](RoomListener& li) {
                RoomData r;
                r.id = room;
                li.on_join_room_done(proto::code(Result::connection_error), r);
            });
        }
        // Parking must come before open_link, which would close the current link, and parked_at
        // must be saved before `at` is overwritten.
        park_link();
        parked_at = at;
        at = Target::parse(address);
        // A non-empty hop_room together with the connecting state is what tells link_failed and
        // on_connect_done that this is a hop and not a first connect.
        hop_room = room;
        state = State::connecting;
        open_link([this] {
            json j{{proto::field::op, proto::op::connect}, {proto::field::user, user}, {proto::field::token, token}};
            if (recovery_seconds >= 0) j[proto::field::recovery] = recovery_seconds;
            write(j.dump());
        });
    }

    // The current link stops reporting but stays open.
    void park_link() {
        drop_parked();
        parked = link;
        link.reset();
        ++link_gen;
    }

    void drop_parked() {
        if (!parked) return;
        beast::error_code ignored;
        beast::get_lowest_layer(parked->ws).socket().close(ignored);
        parked.reset();
    }

    // The new node took the connect: the old one is left politely.
    void hop_arrived(const json& j) {
        // A write already under way picks up the disconnect frame and closes the link afterwards;
        // otherwise do_write is started here.
        if (auto old = std::exchange(parked, nullptr); old && old->open) {
            old->out.push_back(json{{proto::field::op, proto::op::disconnect}}.dump());
            old->close_when_drained = true;
            if (!old->writing) do_write(old);
        }
        // From now on the session belongs to this node, so farewell() must go there. The listener
        // gets no connect event, only the answer to the join.
        node = at;
        state = State::connected;
        session = j.value(std::string(proto::field::session), std::string());
        if (recovery_seconds >= 0)
            write(json{{proto::field::op, proto::op::set_recovery}, {proto::field::seconds, recovery_seconds}}.dump());
        // Clearing hop_room ends the hop, while `hops` is kept, so another redirect of the same
        // join still counts towards the limit.
        write(json{{proto::field::op, proto::op::join_room}, {proto::field::room, std::exchange(hop_room, {})}}.dump());
    }

    // The node holding the room could not be reached: back to the old link, and
    // the join fails as a link failure would.
    void hop_failed() {
        drop_link();
        const std::string room = std::exchange(hop_room, {});
        hops = 0;
        at = parked_at;
        auto old = std::exchange(parked, nullptr);
        if (!old || !old->open) {
            state = State::lost;
            lost_at = Clock::now();
            emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::connection_lost)); });
            return;
        }
        link = old;
        // Handlers compare the number stored in the link, so renewing it makes those still pending
        // on this link current again.
        link->gen = ++link_gen;
        state = State::connected;
        if (!link->reading) read(link);
        emit([room](RoomListener& li) {
            RoomData r;
            r.id = room;
            li.on_join_room_done(proto::code(Result::connection_error), r);
        });
    }

    // Starts a new session from idle only. A refusal comes back through on_connect_done and leaves
    // the running session untouched.
    void do_connect(std::string u, std::string t) {
        if (!initialised) {
            return emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::not_initialised)); });
        }
        if (state != State::idle) {
            return emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::not_allowed)); });
        }
        user = std::move(u);
        token = std::move(t);
        // Nothing of the previous session may carry over: an old last_seq would make fresh()
        // discard the new room's low-numbered events as replays.
        session.clear();
        room_id.clear();
        last_seq = 0;
        pending.clear();
        next_cseq = 1;
        state = State::connecting;
        at = node = front;
        hops = 0;
        open_link([this] {
            json j{{proto::field::op, proto::op::connect}, {proto::field::user, user}, {proto::field::token, token}};
            // The initial -1 leaves the field out; an allowance of 0 is sent.
            if (recovery_seconds >= 0) j[proto::field::recovery] = recovery_seconds;
            write(j.dump());
        });
    }

    // Each state answers in its own way: a live link counts as restored at once, an attempt under
    // way reports by itself, and without a session there is nothing to recover.
    void do_recover() {
        switch (state) {
            case State::connected:
                return emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::restored)); });
            case State::recovering:
            case State::connecting:
                return;  // the attempt under way reports
            case State::idle:
                return emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::not_found)); });
            case State::lost:
                state = State::recovering;
                attempt_recovery();
        }
    }

    // Every attempt starts at the front door, which sends the client on to the
    // node holding its session (or says that node is gone).
    void attempt_recovery() {
        at = front;
        hops = 0;
        attempt_recovery_here();
    }

    // Goes to wherever `at` points without resetting the hop count, so that a redirected recovery
    // can use it as well. The acknowledgement tells the service which events have been seen.
    void attempt_recovery_here() {
        open_link([this] {
            json j{{proto::field::op, proto::op::recover}, {proto::field::user, user}, {proto::field::token, token},
                   {proto::field::session, session},      {proto::field::ack, last_seq}};
            write(j.dump());
        });
    }

    void schedule_retry() {
        const auto allowance = std::chrono::seconds(std::max(0, recovery_seconds));
        // Gives up when the next attempt would start after the allowance. With 10 s allowed and an
        // interval of 1 s, a failure 9 s after the loss is retried, one at 9.5 s is not; with none
        // allowed the first failure ends it.
        if (Clock::now() + config.retry_interval > lost_at + allowance) {
            give_up(Result::connection_error);
            return;
        }
        retry.expires_after(config.retry_interval);
        retry.async_wait([this](beast::error_code ec) {
            // The timer may already have fired when disconnect() cancels it, so the state is
            // checked too.
            if (!ec && state == State::recovering) attempt_recovery();
        });
    }

    // A link of its own that recovers the session only to end it; it reports nothing.
    void farewell() {
        // Works on a local link that never becomes `link`, so it needs no number and an error
        // simply ends it. It goes straight to the session's node instead of the front door.
        if (network_down) return;
        auto l = std::make_shared<Link>(ioc);
        // Built before anything asynchronous starts, because disconnect() clears the session right
        // after this call.
        const std::string frame = json{{proto::field::op, proto::op::recover}, {proto::field::user, user},
                                       {proto::field::token, token}, {proto::field::session, session},
                                       {proto::field::ack, last_seq}}
                                      .dump();
        beast::get_lowest_layer(l->ws).expires_after(config.connect_timeout);
        l->resolver.async_resolve(node.host, node.port, [this, l, frame](beast::error_code ec, tcp::resolver::results_type res) {
            if (ec) return;
            beast::get_lowest_layer(l->ws).async_connect(res, [this, l, frame](beast::error_code ec2, const tcp::endpoint&) {
                if (ec2) return;
                l->ws.async_handshake(node.host + ":" + node.port, node.path, [l, frame](beast::error_code ec3) {
                    if (ec3) return;
                    l->out.push_back(frame);
                    l->ws.async_write(net::buffer(l->out.front()), [l](beast::error_code ec4, std::size_t) {
                        if (ec4) return;
                        // The disconnect is sent only after the service has answered the recover,
                        // whatever that answer says.
                        l->ws.async_read(l->buffer, [l](beast::error_code ec5, std::size_t) {
                            if (ec5) return;
                            l->out.front() = json{{proto::field::op, proto::op::disconnect}}.dump();
                            l->ws.async_write(net::buffer(l->out.front()), [l](beast::error_code, std::size_t) {
                                l->ws.async_close(websocket::close_code::normal, [l](beast::error_code) {});
                            });
                        });
                    });
                });
            });
        });
    }

    // Ends the session for good: the unconfirmed chats are discarded and the code tells the
    // listener why. A later connect starts afresh.
    void give_up(Result r) {
        drop_link();
        state = State::idle;
        session.clear();
        pending.clear();
        emit([c = proto::code(r)](RoomListener& li) { li.on_connect_done(c); });
    }

    void confirm_chats(std::uint64_t cseq) {
        while (!pending.empty() && pending.front().first <= cseq) pending.pop_front();
    }

    std::string chat_frame(std::uint64_t cseq, const std::string& text) const {
        json j{{proto::field::op, proto::op::chat}, {proto::field::text, text}, {proto::field::cseq, cseq},
               {proto::field::ack, last_seq}};
        return j.dump();
    }

    // Chats are accepted while the link is down too; they wait in `pending` and go out after the
    // recovery.
    void do_chat(std::string text) {
        if (state != State::connected && state != State::lost && state != State::recovering) {
            return emit([](RoomListener& li) {
                li.on_operation_failed(std::string(proto::op::chat), proto::code(Result::not_allowed));
            });
        }
        // Taken out before it gets a number or a place in `pending`, so such a chat is not sent
        // again later.
        if (chat_lost && chat_lost(text)) return;
        const std::uint64_t cseq = next_cseq++;
        // At the limit the oldest unconfirmed chat gives way; it can no longer be sent again if
        // the link breaks.
        if (pending.size() >= config.max_pending_chats) pending.pop_front();
        pending.emplace_back(cseq, text);
        if (state == State::connected) write(chat_frame(cseq, text));
    }

    // Sends a room operation, or answers at once with the failure its done event carries.
    void request(json frame, std::function<void(RoomListener&, int)> fail) {
        // Before a session stands the operation is not allowed; with the link lost or recovering
        // it is a connection error. Operations, unlike chats, are not kept for later.
        if (state != State::connected) {
            const int r = proto::code(state == State::idle || state == State::connecting ? Result::not_allowed
                                                                                        : Result::connection_error);
            return emit([fail = std::move(fail), r](RoomListener& li) { fail(li, r); });
        }
        write(frame.dump());
    }

    // -- events ------------------------------------------------------------------------

    // Room events carry the room's running number; anything already seen is a replay twin.
    bool fresh(const json& j) {
        // With last_seq 7 in the same room, events 5 and 7 are dropped and 9 is taken and becomes
        // the new mark. An event without a number passes and leaves the mark alone. Another room
        // resets the mark to 0 first.
        const std::string room = j.value(std::string(proto::field::room), std::string());
        const std::uint64_t seq = j.value(std::string(proto::field::seq), std::uint64_t{0});
        if (room != room_id) {
            room_id = room;
            last_seq = 0;
        }
        if (seq != 0 && seq <= last_seq) return false;
        if (seq > last_seq) last_seq = seq;
        return true;
    }

    void handle_event(const json& j) {
        const std::string ev = j.value(std::string(proto::field::ev), std::string());
        // An answer without a result counts as a bad request, so it is never taken for a success.
        const int result = j.value(std::string(proto::field::result), proto::code(Result::bad_request));
        if (ev == proto::ev::chat) {
            if (!fresh(j)) return;
            return emit([s = j.value(std::string(proto::field::sender), std::string()),
                         t = j.value(std::string(proto::field::text), std::string())](RoomListener& li) {
                li.on_chat_received(s, t);
            });
        }
        if (ev == proto::ev::voucher) {
            if (!fresh(j)) return;
            return emit([room = j.value(std::string(proto::field::room), std::string()),
                         u = j.value(std::string(proto::field::user), std::string()),
                         v = j.value(std::string(proto::field::voucher), std::string())](RoomListener& li) {
                li.on_voucher_received(room, u, v);
            });
        }
        if (ev == proto::ev::pong) return confirm_chats(j.value(std::string(proto::field::cseq), std::uint64_t{0}));
        if (ev == proto::ev::connect_done) return on_connect_done(j, result);
        if (ev == proto::ev::user_joined || ev == proto::ev::user_left || ev == proto::ev::user_paused ||
            ev == proto::ev::user_resumed) {
            if (!fresh(j)) return;
            RoomData room;
            room.id = j.value(std::string(proto::field::room), std::string());
            std::string u = j.value(std::string(proto::field::user), std::string());
            if (ev == proto::ev::user_joined)
                return emit([room, u](RoomListener& li) { li.on_user_joined_room(room, u); });
            if (ev == proto::ev::user_left)
                return emit([room, u](RoomListener& li) { li.on_user_left_room(room, u); });
            if (ev == proto::ev::user_paused)
                return emit([room, u](RoomListener& li) { li.on_user_paused(room.id, u); });
            return emit([room, u](RoomListener& li) { li.on_user_resumed(room.id, u); });
        }
        // Some events carry the room as an object, others as a bare id. An absent field becomes
        // null, which both readings below turn into an empty room or id.
        const json room_field = j.contains(proto::field::room) ? j[std::string(proto::field::room)] : json();
        if (ev == proto::ev::create_room_done) {
            return emit([result, r = room_from(room_field)](RoomListener& li) { li.on_create_room_done(result, r); });
        }
        if (ev == proto::ev::join_room_done) {
            RoomData r = room_from(room_field);
            if (result == proto::code(Result::moved))
                return hop_to_room(j.value(std::string(proto::field::node), std::string()), r.id);
            hops = 0;
            // Joining another room starts its event count at 0. Joining the same room again keeps
            // the mark, so replayed events are still filtered out.
            if (result == 0 && r.id != room_id) {
                room_id = r.id;
                last_seq = 0;
            }
            return emit([result, r](RoomListener& li) { li.on_join_room_done(result, r); });
        }
        if (ev == proto::ev::subscribe_done || ev == proto::ev::update_props_done) {
            std::string id = room_field.is_string() ? room_field.get<std::string>() : std::string();
            if (ev == proto::ev::subscribe_done)
                return emit([result, id](RoomListener& li) { li.on_subscribe_room_done(result, id); });
            return emit([result, id](RoomListener& li) { li.on_update_properties_done(result, id); });
        }
        if (ev == proto::ev::room_info_done) {
            LiveRoomInfo info;
            info.room = room_from(room_field);
            info.owner = j.value(std::string(proto::field::owner), std::string());
            if (auto it = j.find(proto::field::users); it != j.end() && it->is_array())
                for (const auto& u : *it)
                    if (u.is_string()) info.users.push_back(u.get<std::string>());
            return emit([result, info](RoomListener& li) { li.on_get_live_room_info_done(result, info); });
        }
        if (ev == proto::ev::op_failed) {
            return emit([result, op = j.value("op", std::string())](RoomListener& li) {
                li.on_operation_failed(op, result);
            });
        }
        // Other event kinds are not used by the game.
    }

    void on_connect_done(const json& j, int result) {
        // Must come before the plain connecting case, which shares the state but would report a
        // connect the game never asked for.
        if (state == State::connecting && !hop_room.empty()) {
            if (result == proto::code(Result::success)) return hop_arrived(j);
            return hop_failed();
        }
        if (state == State::connecting) {
            if (result == proto::code(Result::success)) {
                state = State::connected;
                session = j.value(std::string(proto::field::session), std::string());
                // An allowance set while the connect was on its way.
                if (recovery_seconds >= 0)
                    write(json{{proto::field::op, proto::op::set_recovery}, {proto::field::seconds, recovery_seconds}}.dump());
            } else {
                // Called from within read(), which then sees the changed number and starts no
                // further read on the refused link.
                drop_link();
                state = State::idle;
            }
            return emit([result](RoomListener& li) { li.on_connect_done(result); });
        }
        if (state == State::recovering) {
            if (result == proto::code(Result::moved)) {
                // The session lives on another node: recover there.
                const std::string address = j.value(std::string(proto::field::node), std::string());
                // The count runs from the front door, where attempt_recovery set it to 0. More
                // than three redirects, or one without an address, end the session instead of
                // scheduling a retry.
                if (++hops > kMaxHops || address.empty()) return give_up(Result::connection_error);
                at = Target::parse(address);
                return attempt_recovery_here();
            }
            // Here the service has answered, so trying again would not help; its code is passed on
            // to the listener.
            if (result != proto::code(Result::restored)) return give_up(static_cast<Result>(result));
            node = at;
            hops = 0;
            state = State::connected;
            // Confirmed chats are removed before the rest is resent. With 4, 5 and 6 pending and 4
            // reported, only 5 and 6 go out, and they stay pending until a pong confirms them.
            confirm_chats(j.value(std::string(proto::field::cseq), std::uint64_t{0}));
            // Chats written while away (or lost with the old link) go out now, in order;
            // the service drops any it had already relayed.
            for (const auto& [cseq, text] : pending) write(chat_frame(cseq, text));
            return emit([](RoomListener& li) { li.on_connect_done(proto::code(Result::restored)); });
        }
    }
};

RoomClient::RoomClient(engine::MainThreadQueue& queue, RoomClientConfig config)
    : impl_(std::make_shared<Impl>(queue, std::move(config))) {
    // Started only after make_shared has finished, because weak_from_this, which emit uses, is
    // still empty inside Impl's constructor.
    impl_->start_thread();
}

// Blocks until the I/O thread has ended, usually within half a second but longer if a handler,
// such as the address source, is still running.
RoomClient::~RoomClient() { impl_->stop_thread(); }

void RoomClient::set_listener(RoomListener* listener) { impl_->listener = listener; }

void RoomClient::initialise(std::string api_key, std::string secret_key) {
    // Only checks that both keys are present; neither is stored or sent from here.
    impl_->on_io([d = impl_.get(), ok = !api_key.empty() && !secret_key.empty()] { d->initialised = ok; });
}

void RoomClient::connect(std::string user_name, std::string session_token) {
    // The source may start the services: asked on the I/O thread, never the game's.
    std::function<std::string()> source = std::move(impl_->address_on_demand);
    // The source is moved out, so it is asked at the first connect only. While it runs it holds up
    // the I/O thread, and later calls queue behind the connect. An empty answer leaves the address
    // as it was.
    impl_->address_on_demand = nullptr;
    impl_->on_io([d = impl_.get(), source = std::move(source), u = std::move(user_name), t = std::move(session_token)]() mutable {
        if (source) {
            if (std::string a = source(); !a.empty()) {
                d->config.address = std::move(a);
                d->parse_address();
            }
        }
        d->do_connect(std::move(u), std::move(t));
    });
}

void RoomClient::set_recovery_allowance(int seconds) {
    impl_->on_io([d = impl_.get(), seconds] {
        // Stored in any state, negative values as 0. An allowance set before the connection stands
        // is sent by on_connect_done or hop_arrived.
        d->recovery_seconds = std::max(0, seconds);
        if (d->state == Impl::State::connected)
            d->write(json{{proto::field::op, proto::op::set_recovery}, {proto::field::seconds, d->recovery_seconds}}.dump());
    });
}

void RoomClient::recover_connection() {
    impl_->on_io([d = impl_.get()] { d->do_recover(); });
}

void RoomClient::disconnect() {
    impl_->on_io([d = impl_.get()] {
        d->retry.cancel();
        // A hop under way is abandoned: the node it came from is left as any link is.
        if (!d->hop_room.empty()) {
            // The parked link becomes current again under a new number, with the connected state,
            // so that the branch below says goodbye on it.
            d->hop_room.clear();
            d->drop_link();
            d->link = std::exchange(d->parked, nullptr);
            if (d->link) d->link->gen = ++d->link_gen;
            d->at = d->parked_at;
            d->state = Impl::State::connected;
        }
        if (d->link && d->link->open && d->state == Impl::State::connected) {
            // write() needs `link` in place, so the frame is queued before the link is released.
            // The write handlers hold the link from then on and close it once the frame has left.
            auto l = d->link;
            d->write(json{{proto::field::op, proto::op::disconnect}}.dump());
            l->close_when_drained = true;
            ++d->link_gen;  // its events no longer reach the game
            d->link.reset();
            if (!l->writing) d->do_write(l);
        } else {
            d->drop_link();
            // While the link is down the service still holds the seat: reconnect once,
            // quietly, to give it up now rather than when the allowance runs out.
            if ((d->state == Impl::State::lost || d->state == Impl::State::recovering) && !d->session.empty())
                d->farewell();
        }
        // Set at once, without waiting for the goodbye to arrive, so a connect can follow
        // directly. The listener gets no event for a disconnect it asked for.
        d->state = Impl::State::idle;
        d->session.clear();
        d->pending.clear();
        d->room_id.clear();
        d->last_seq = 0;
    });
}

void RoomClient::create_room(std::string name, std::string owner, int max_users,
                             std::optional<PropertyTable> properties, int cleanup_time) {
    json j{{proto::field::op, proto::op::create_room}, {proto::field::name, std::move(name)},
           {proto::field::owner, std::move(owner)},     {proto::field::max_users, max_users},
           {proto::field::cleanup, cleanup_time}};
    // No properties at all is sent as null, which the service can tell from an empty table, sent
    // as {}.
    j[proto::field::properties] = properties ? table_json(*properties) : json();
    impl_->on_io([d = impl_.get(), j = std::move(j)]() mutable {
        d->request(std::move(j), [](RoomListener& li, int r) { li.on_create_room_done(r, RoomData{}); });
    });
}

void RoomClient::join_room(std::string room_id) {
    json j{{proto::field::op, proto::op::join_room}, {proto::field::room, room_id}};
    impl_->on_io([d = impl_.get(), j = std::move(j), room_id]() mutable {
        // The id is captured a second time so that a failure answered locally still names the room
        // asked for.
        d->request(std::move(j), [room_id](RoomListener& li, int r) {
            RoomData room;
            room.id = room_id;
            li.on_join_room_done(r, room);
        });
    });
}

void RoomClient::join_room_with_properties(PropertyTable properties) {
    json j{{proto::field::op, proto::op::join_props}, {proto::field::properties, table_json(properties)}};
    impl_->on_io([d = impl_.get(), j = std::move(j)]() mutable {
        // No room is known before the service has picked one, so a local failure carries an empty
        // room.
        d->request(std::move(j), [](RoomListener& li, int r) { li.on_join_room_done(r, RoomData{}); });
    });
}

void RoomClient::subscribe_room(std::string room_id) {
    json j{{proto::field::op, proto::op::subscribe}, {proto::field::room, room_id}};
    impl_->on_io([d = impl_.get(), j = std::move(j), room_id]() mutable {
        d->request(std::move(j), [room_id](RoomListener& li, int r) { li.on_subscribe_room_done(r, room_id); });
    });
}

void RoomClient::get_live_room_info(std::string room_id) {
    json j{{proto::field::op, proto::op::room_info}, {proto::field::room, room_id}};
    impl_->on_io([d = impl_.get(), j = std::move(j), room_id]() mutable {
        d->request(std::move(j), [room_id](RoomListener& li, int r) {
            LiveRoomInfo info;
            info.room.id = room_id;
            li.on_get_live_room_info_done(r, info);
        });
    });
}

void RoomClient::update_room_properties(std::string room_id, PropertyTable properties) {
    json j{{proto::field::op, proto::op::update_props}, {proto::field::room, room_id},
           {proto::field::properties, table_json(properties)}};
    impl_->on_io([d = impl_.get(), j = std::move(j), room_id]() mutable {
        d->request(std::move(j), [room_id](RoomListener& li, int r) { li.on_update_properties_done(r, room_id); });
    });
}

void RoomClient::send_chat(std::string text) {
    impl_->on_io([d = impl_.get(), t = std::move(text)]() mutable { d->do_chat(std::move(t)); });
}

void RoomClient::drop_connection_for_test() {
    impl_->on_io([d = impl_.get()] {
        // Closes the socket but leaves the number alone, so the pending read fails and takes the
        // path through link_failed that a real loss takes.
        if (d->link) {
            beast::error_code ignored;
            beast::get_lowest_layer(d->link->ws).socket().close(ignored);
        }
    });
}

void RoomClient::set_network_down_for_test(bool down) {
    impl_->on_io([d = impl_.get(), down] {
        // While set, open_link fails its attempts and farewell() sends nothing.
        d->network_down = down;
        if (down && d->link) {
            beast::error_code ignored;
            beast::get_lowest_layer(d->link->ws).socket().close(ignored);
        }
        if (!down && d->state == Impl::State::recovering) {
            // Tries at once instead of waiting for the timer, which is cancelled first so that it
            // does not start a second attempt.
            d->retry.cancel();
            d->attempt_recovery();
        }
    });
}

void RoomClient::set_chat_loss_for_test(std::function<bool(const std::string& text)> lost) {
    // The function is called on the I/O thread, from do_chat, and not on the thread that sets it
    // here.
    impl_->on_io([d = impl_.get(), lost = std::move(lost)]() mutable { d->chat_lost = std::move(lost); });
}

}  // namespace rooms
