// Faults under load for several room-service nodes on Redis. The driver starts
// a redis-server of its own on a unix socket and N nodes (child processes on
// 127.0.0.1, any free port); P pairs meet by the property {pair: "p<i>"}: pair i
// plays on node i % N and its second player comes in through the next node and
// follows the redirect to the room's node. Then every client sends M chats in
// ping-pong (the next goes out once its own echo is back).
//
//   rooms_chaos --nodes 3 --pairs 200 --msgs 1000 --chaos kill-node
//       node 0 gets SIGKILL during play: every pair elsewhere must play every
//       chat in order, both members of every pair on node 0 must see their link
//       fail (whether or not they had sent all their chats by then: they are
//       still in the room), and the index must forget node 0's rooms (reported:
//       how soon);
//   rooms_chaos --nodes 3 --pairs 200 --msgs 1000 --chaos restart-redis
//       during play Redis is killed and started again a second later: every
//       pair must play on, the nodes must publish their rooms again (reported:
//       how soon) and new pairs must meet after it;
//   The fault comes once --fault-at of the planned chats (0.3) have been
//   relayed, or 1 s into play if that comes first, so that a small or a slow
//   run alike is hit while it plays; the report says when it came.
//   rooms_chaos --nodes 3 --pairs 200
//       no fault: only the meeting through the index and the play.
//
// Every connection goes to 127.0.0.1 only; every loop is bounded by message
// counts and phase time-outs.
#include <utility>

#include "protocol/rooms_protocol.h"
#include "protocol/session_token.h"
#include "server/rooms/redis_link.h"
#include "server/rooms/room_server.h"

#include "bench/rooms_load/chat_frame.h"
#include "bench/rooms_load/pair_seating.h"
#include "bench/rooms_load/service_child.h"
#include "bench/rooms_load/ws_client.h"
#include "tests/server/rooms/throwaway_redis.h"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Options {
    int pairs = 200;
    int msgs = 1000;
    int size = 100;
    int client_threads = 2;
    int server_threads = 4;
    int nodes = 3;
    std::string chaos;  // "", "kill-node", "restart-redis"
    std::string session_key = "bench-session-key";
    double fault_at = 0.3;  // share of the planned chats relayed when the fault comes
    int seat_timeout_s = 120;
    int run_timeout_s = 300;
};

// ---- the service in a child process -----------------------------------------------

using Child = rooms_bench::ServiceChild;
using rooms_bench::stop_service;
using rooms_bench::wait_for;

Child spawn_service(const Options& o, const std::string& redis = {}) {
    auto config = rooms_bench::load_config(o.session_key, o.server_threads);
    config.redis = redis;
    return rooms_bench::spawn_service(config);
}

// ---- clients ----------------------------------------------------------------------

struct Run;

class Client final : public bench::WsClient::Events {
public:
    Client(bench::Loop& loop, Run& run, int pair, char role, int pair_base = 0);
    // On the client's loop thread.
    void seat(std::function<void()> on_seated);
    void start_messages();

    bench::PairSeating seating;
    std::string id;
    int node = 0;  // the node it first connects to
    int hops = 0;  // times it was sent on to another node
    std::vector<float> rtt_us;
    int own_echoes = 0;
    int partner_msgs = 0;
    int order_errors = 0;
    int foreign = 0;
    bool failed = false;
    // The link to the room's node ended under the client (not given up for a
    // hop), whether or not it had sent all its chats.
    bool link_lost = false;
    // Still sending when the fault came (set by the fault, read after the run).
    std::atomic<bool> playing_at_fault{false};

private:
    void on_open(bench::WsClient&) override;
    void on_text(bench::WsClient&, std::string_view text, std::int64_t kernel_rx_ns) override;
    void on_closed(bench::WsClient&, const char* why) override;
    void on_frame(std::string_view f);
    void on_chat(std::string_view f);
    void send(const std::string& frame);
    void fail(const char* what);
    void send_chat();
    void open(const sockaddr_in& to, const std::string& host_port);
    // Sent on to the node holding the room: a new link there, then the join again.
    void hop(const std::string& address, const std::string& room);

    // A plain socket on an epoll loop: no timers, no composed operations, so the
    // driver takes little of the CPU it shares with the service (phase time-outs
    // bound the run). A hop replaces the link; the old one is closed and kept
    // until the client goes, since the hop happens inside one of its callbacks.
    bench::Loop& loop_;
    std::unique_ptr<bench::WsClient> ws_;
    std::vector<std::unique_ptr<bench::WsClient>> retired_;
    Run& run_;
    std::function<void()> on_seated_;
    int sent_ = 0;
    int expect_partner_ = 0;
    std::uint64_t last_seq_ = 0;
    Clock::time_point sent_at_;
    std::string padding_;
};

struct Run {
    const Options& o;
    std::vector<sockaddr_in> endpoints;  // one per node
    std::string path;
    std::atomic<int> pairs_seated{0};
    std::atomic<int> clients_done{0};
    std::atomic<int> failures{0};
    std::atomic<long long> echoes{0};  // chats back at their senders, all clients
};

Client::Client(bench::Loop& loop, Run& run, int pair, char role, int pair_base)
    : seating(pair_base + pair, role), id(seating.id()), loop_(loop), run_(run) {
    // The second player of a pair comes in through the next node.
    const int n = static_cast<int>(run.endpoints.size());
    node = (pair + (role == 'b' ? 1 : 0)) % n;
    rtt_us.reserve(static_cast<std::size_t>(run.o.msgs));
    const int head = static_cast<int>(std::string(R"({"from":"p00000a","seq":"000000","text":""})").size());
    padding_.assign(static_cast<std::size_t>(std::max(0, run.o.size - head)), 'x');
}

void Client::fail(const char* what) {
    if (failed) return;
    failed = true;
    if (run_.failures++ < 3) std::cerr << "client " << id << ": " << what << "\n";
}

std::string host_port_of(const sockaddr_in& a) { return "127.0.0.1:" + std::to_string(ntohs(a.sin_port)); }

void Client::seat(std::function<void()> on_seated) {
    on_seated_ = std::move(on_seated);
    const auto& e = run_.endpoints[static_cast<std::size_t>(node)];
    open(e, host_port_of(e));
}

void Client::hop(const std::string& address, const std::string& room) {
    const auto colon = address.rfind(':');
    if (++hops > 3 || colon == std::string::npos || address.substr(0, colon) != "127.0.0.1")
        return fail("bad redirect");
    const int port = std::atoi(address.c_str() + colon + 1);
    if (port <= 0 || port > 65535) return fail("bad redirect");
    seating.rejoin(room);
    // The old link is left as a client that goes away leaves it.
    ws_->close_now();
    retired_.push_back(std::move(ws_));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    open(to, address);
}

void Client::open(const sockaddr_in& to, const std::string& host_port) {
    ws_ = std::make_unique<bench::WsClient>(loop_, *this);
    ws_->start(to, 0, host_port, run_.path);
}

void Client::on_open(bench::WsClient& link) {
    if (&link == ws_.get()) send(seating.connect_frame(run_.o.session_key));
}

void Client::on_closed(bench::WsClient& link, const char* why) {
    // A link given up for a hop ends quietly.
    if (&link != ws_.get()) return;
    link_lost = true;
    if (own_echoes < run_.o.msgs) fail(why);
}

void Client::on_text(bench::WsClient& link, std::string_view f, std::int64_t) {
    if (&link != ws_.get()) return;
    on_frame(f);
}

void Client::send(const std::string& frame) { ws_->send_text(frame); }

void Client::on_frame(std::string_view f) {
    if (f.rfind(R"({"ev":"chat")", 0) == 0) return on_chat(f);
    json j = json::parse(f, nullptr, false);
    if (!j.is_object()) return fail("bad frame");
    const auto reply = seating.on_reply(j);
    switch (reply.step) {
        case bench::PairSeating::Step::send: return send(reply.frame);
        case bench::PairSeating::Step::seated:
            if (on_seated_) std::exchange(on_seated_, nullptr)();
            return;
        case bench::PairSeating::Step::moved: return hop(reply.node, reply.room);
        case bench::PairSeating::Step::refused: return fail(reply.why.c_str());
        case bench::PairSeating::Step::other: return;
    }
}

void Client::start_messages() {
    if (!failed) send_chat();
}

void Client::send_chat() {
    char head[64];
    std::snprintf(head, sizeof head, R"({"from":"%s","seq":"%06d","text":")", id.c_str(), sent_);
    std::string text = head + padding_ + "\"}";
    ++sent_;
    sent_at_ = Clock::now();
    std::string frame;
    frame.reserve(text.size() + 48);
    frame = R"({"op":"chat","text":)";
    frame += json(text).dump();
    // Confirms the room events seen so far, as the game's client does.
    frame += R"(,"ack":)";
    frame += std::to_string(last_seq_);
    frame += "}";
    send(std::move(frame));
}

void Client::on_chat(std::string_view f) {
    const auto chat = bench::read_chat_frame(f);
    if (!chat.ok) {
        ++foreign;
        return;
    }
    last_seq_ = std::max(last_seq_, chat.room_seq);
    const std::string_view sender = chat.sender;
    const int seq = chat.seq;
    if (sender == id) {
        if (seq != own_echoes) ++foreign;
        ++own_echoes;
        ++run_.echoes;
        rtt_us.push_back(std::chrono::duration<float, std::micro>(Clock::now() - sent_at_).count());
        if (own_echoes < run_.o.msgs) {
            send_chat();
        } else {
            ++run_.clients_done;
        }
    } else {
        if (seq != expect_partner_) ++order_errors;
        expect_partner_ = seq + 1;
        ++partner_msgs;
    }
}


std::vector<sockaddr_in> loopback(const std::vector<int>& ports) {
    std::vector<sockaddr_in> out;
    for (int p : ports) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(p));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        out.push_back(a);
    }
    return out;
}

// ---- several nodes, and what happens when one dies or Redis restarts ---------------

// The driver's threads, one event loop each.
struct Pool {
    explicit Pool(int n) {
        for (int i = 0; i < std::max(1, n); ++i) loops.push_back(std::make_unique<bench::Loop>());
        for (auto& l : loops) threads.emplace_back([l = l.get()] { l->run(); });
    }
    ~Pool() { stop(); }
    // Stops the client threads (the loops stay until the clients are gone).
    void stop() {
        for (auto& l : loops) l->stop();
        for (auto& t : threads) t.join();
        threads.clear();
    }
    bench::Loop& at(std::size_t i) { return *loops[i % loops.size()]; }
    std::vector<std::unique_ptr<bench::Loop>> loops;
    std::vector<std::thread> threads;
};

// Seats `pairs` pairs numbered from `base`: a and b of pair i at 2i and 2i + 1.
std::vector<std::unique_ptr<Client>> seat_pairs(Run& run, Pool& pool, int pairs, int base) {
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < pairs; ++i) {
        clients.push_back(std::make_unique<Client>(pool.at(i), run, i, 'a', base));
        clients.push_back(std::make_unique<Client>(pool.at(i), run, i, 'b', base));
    }
    for (int i = 0; i < pairs; ++i) {
        Client* a = clients[2 * i].get();
        Client* b = clients[2 * i + 1].get();
        pool.at(i).post([a, b, &run] { a->seat([b, &run] { b->seat([&run] { ++run.pairs_seated; }); }); });
    }
    wait_for([&] { return run.pairs_seated.load() + run.failures.load() >= pairs; }, run.o.seat_timeout_s);
    return clients;
}

long long redis_integer(rooms::RedisLink& r, const std::vector<std::string>& command) {
    auto reply = r.command(command);
    return reply && reply->type == rooms::RedisReply::Type::integer ? reply->integer : -1;
}

int run_chaos(const Options& o, const std::string& path) {
    rooms::test::ThrowawayRedis redis;
    if (!redis.start()) {
        std::cerr << "rooms_chaos: " << redis.why() << "\n";
        return 1;
    }
    const int n = std::max(1, o.nodes);
    std::vector<Child> nodes;
    std::vector<int> ports;
    for (int i = 0; i < n; ++i) {
        nodes.push_back(spawn_service(o, redis.where()));
        ports.push_back(nodes.back().port);
    }
    rooms::RedisLink index(redis.where());
    const int pairs = o.pairs;
    Run run{o, loopback(ports), path};
    {
        Pool pool(o.client_threads);
        const auto seat_start = Clock::now();
        auto clients = seat_pairs(run, pool, pairs, 0);
        const double seat_s = std::chrono::duration<double>(Clock::now() - seat_start).count();
        const int seated = run.pairs_seated.load();
        int split = 0, hopped = 0;
        for (int i = 0; i < pairs; ++i) {
            if (clients[2 * i]->seating.room_id != clients[2 * i + 1]->seating.room_id) ++split;
            hopped += clients[2 * i + 1]->hops > 0;
        }
        std::printf("%d nodes, %d pairs: %d seated in %.2f s (%d second players sent on to their room's node), "
                    "%d pairs split over two rooms\n",
                    n, pairs, seated, seat_s, hopped, split);

        const auto play_start = Clock::now();
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client* c = clients[i].get();
            pool.at(i / 2).post([c] { c->start_messages(); });
        }
        const long long planned = 2LL * seated * o.msgs;
        wait_for([&] { return run.echoes.load() >= static_cast<long long>(o.fault_at * static_cast<double>(planned)); }, 1);
        // Who is still sending now (a client's own count is its thread's: read it there).
        {
            auto looked = std::make_shared<std::atomic<std::size_t>>(0);
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client* c = clients[i].get();
                pool.at(i / 2).post([c, msgs = o.msgs, looked] {
                    c->playing_at_fault = !c->failed && c->own_echoes < msgs;
                    ++*looked;
                });
            }
            wait_for([&] { return looked->load() == clients.size(); }, 5);
        }
        const auto hit = Clock::now();
        const long long echoes_at_fault = run.echoes.load();
        const double fault_s = std::chrono::duration<double>(hit - play_start).count();
        double settled_s = -1;
        if (o.chaos == "kill-node") {
            ::kill(nodes[0].pid, SIGKILL);
            const std::string id = nodes[0].node_id;
            wait_for([&] {
                return redis_integer(index, {"EXISTS", "padlark:node:" + id}) == 0 &&
                       redis_integer(index, {"SCARD", "padlark:node-rooms:" + id}) == 0;
            }, 30);
            settled_s = std::chrono::duration<double>(Clock::now() - hit).count();
            stop_service(nodes[0]);  // reaps the killed node and lets go of its pipe
            nodes[0].pid = 0;
        } else if (o.chaos == "restart-redis") {
            redis.kill_now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            if (!redis.start()) std::cerr << "rooms_chaos: " << redis.why() << "\n";
            index.command({"PING"});
            const auto back = Clock::now();
            // Every node publishes its rooms again once it has reconnected.
            wait_for([&] {
                long long rooms = 0;
                for (const auto& node : nodes) rooms += std::max(0LL, redis_integer(index, {"SCARD", "padlark:node-rooms:" + node.node_id}));
                return rooms >= seated;
            }, 30);
            settled_s = std::chrono::duration<double>(Clock::now() - back).count();
        }
        wait_for([&] { return run.clients_done.load() + run.failures.load() >= 2 * seated; }, o.run_timeout_s);
        const double play_s = std::chrono::duration<double>(Clock::now() - play_start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        pool.stop();
        long long echoes = 0;
        for (const auto& c : clients) echoes += c->own_echoes;
        std::printf("play: %.2f s, %lld chats relayed to their senders (%d each planned), the fault %.2f s in with "
                    "%lld relayed\n",
                    play_s, echoes, o.msgs, fault_s, echoes_at_fault);

        // A pair plays on the node of its first player.
        int kept = 0, kept_complete = 0, doomed = 0, doomed_failed = 0, doomed_playing = 0;
        for (int i = 0; i < pairs; ++i) {
            auto& a = *clients[2 * i];
            auto& b = *clients[2 * i + 1];
            const bool complete = !a.failed && !b.failed && a.own_echoes == o.msgs && b.own_echoes == o.msgs &&
                                  a.partner_msgs == o.msgs && b.partner_msgs == o.msgs && a.order_errors == 0 &&
                                  b.order_errors == 0;
            if (o.chaos == "kill-node" && a.node == 0) {
                ++doomed;
                doomed_failed += a.link_lost && b.link_lost;
                doomed_playing += a.playing_at_fault || b.playing_at_fault;
            } else {
                ++kept;
                kept_complete += complete;
            }
        }
        if (o.chaos == "kill-node") {
            std::printf("| node killed | pairs elsewhere played every message | pairs on the killed node whose both members saw their link fail (still playing when it died) | index forgot its rooms after |\n|---|---|---|---|\n");
            std::printf("| node 0 (SIGKILL) | %d / %d | %d / %d (%d) | %.2f s |\n", kept_complete, kept, doomed_failed,
                        doomed, doomed_playing, settled_s);
        } else if (o.chaos == "restart-redis") {
            std::printf("| Redis restarted | pairs played every message | rooms published again after |\n|---|---|---|\n");
            std::printf("| killed, started 1 s later | %d / %d | %.2f s |\n", kept_complete, kept, settled_s);
        } else {
            std::printf("pairs that played every message: %d / %d\n", kept_complete, kept);
        }
        clients.clear();
    }
    if (o.chaos == "restart-redis") {
        // New pairs meet through the index again.
        Run fresh{o, loopback(ports), path};
        Pool pool(o.client_threads);
        const int more = std::min(50, pairs);
        auto newcomers = seat_pairs(fresh, pool, more, pairs);
        pool.stop();
        int together = 0;
        for (int i = 0; i < more; ++i) together += newcomers[2 * i]->seating.room_id == newcomers[2 * i + 1]->seating.room_id && !newcomers[2 * i]->seating.room_id.empty();
        std::printf("after the restart: %d / %d new pairs met\n", together, more);
        newcomers.clear();
    }
    for (auto& node : nodes)
        if (node.pid) stop_service(node);
    return 0;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
            return argv[++i];
        };
        if (a == "--pairs") o.pairs = std::stoi(next());
        else if (a == "--msgs") o.msgs = std::stoi(next());
        else if (a == "--size") o.size = std::stoi(next());
        else if (a == "--client-threads") o.client_threads = std::stoi(next());
        else if (a == "--server-threads") o.server_threads = std::stoi(next());
        else if (a == "--nodes") o.nodes = std::stoi(next());
        else if (a == "--chaos") o.chaos = next();
        else if (a == "--fault-at") o.fault_at = std::stod(next());
        else throw std::runtime_error("unknown option " + a);
    }
    if (!o.chaos.empty() && o.chaos != "kill-node" && o.chaos != "restart-redis")
        throw std::runtime_error("--chaos is kill-node or restart-redis");
    if (o.fault_at < 0 || o.fault_at > 1) throw std::runtime_error("--fault-at is a share of the planned chats, 0 to 1");
    if (o.nodes < 1 || o.pairs < 1 || o.msgs < 1) throw std::runtime_error("--nodes, --pairs and --msgs must be positive");
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "rooms_chaos: " << e.what() << "\n";
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return run_chaos(o, std::string(protocol::rooms::endpoint_path));
}
