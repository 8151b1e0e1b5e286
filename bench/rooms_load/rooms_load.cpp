// Load driver for the room service, in the shape of the reference room-load
// bench: P pairs meet in two-seat rooms keyed by the property {pair: "p<i>"}
// (A first, then B once A is seated; all pairs at once), then every client sends
// M chat payloads of about --size bytes in ping-pong (the next goes out once its
// own echo is back). Reports pairs seated per second, relayed messages per
// second, own-echo round trip p50/p99, and the service's RSS growth per client.
// The driver's sockets stamp each reception, so the round trip is also split in
// two: the way back (until the echo is in the driver's socket: the service and
// loopback) and the wait in the driver (until the driver reads it); the last
// column says how much of the slowest 1 % of round trips was driver waiting.
//
//   rooms_load --pairs 50,200,500 --msgs 200 --size 100 --reps 3
//       starts a fresh service per run in a child process (so its memory and CPU
//       are measured alone) with --server-threads I/O threads;
//   rooms_load --nodes 3 --pairs 500,2000 --msgs 200 --reps 1
//       the same runs against N room nodes (child processes, --server-threads
//       each) sharing a Redis of the driver's own on a unix socket: pair i plays
//       on node i % N, both players joining by properties through that node, so
//       every seat is granted by the shared index. After seating the driver
//       counts the seats in Redis: every room must hold exactly its two players.
//       Reports every node's CPU and the driver's own, the load average, and
//       the commands Redis served per second during play (chat never goes
//       through the index: only the nodes' heartbeats should show);
//   rooms_load --url ws://127.0.0.1:8421/rooms --server-pid PID --session-key KEY ...
//       drives a running padlark-server instead;
//   rooms_load --serve PORT [--server-threads N]
//       only runs the service, configured as for the runs above, and prints
//       "READY <pid> <port>" (for the reference bench's run-matrix.mjs and the
//       padlark.mjs driver next to this file); stops on SIGTERM or SIGINT.
//   --server-cpus 0-3 pins the service (child or --serve) to those cores; run the
//       driver itself under `taskset -c` to keep it off them.
//   --server-session starts the service child in a session of its own, as a
//       service runs: with the kernel's autogroup scheduling it then gets a CPU
//       share of its own instead of splitting the driver's.
//
// Every connection goes to 127.0.0.1 only; every loop is bounded by message
// counts and phase time-outs.
#include <utility>

#include "protocol/rooms_protocol.h"
#include "protocol/session_token.h"
#include "server/rooms/redis_link.h"
#include "server/rooms/room_server.h"
#include "tests/server/rooms/throwaway_redis.h"

#include "bench/rooms_load/chat_frame.h"
#include "bench/rooms_load/pair_seating.h"
#include "bench/rooms_load/service_child.h"
#include "bench/rooms_load/ws_client.h"

#include <arpa/inet.h>
#include <nlohmann/json.hpp>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <poll.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Options {
    std::vector<int> pairs{50, 200, 500};
    int msgs = 200;
    int size = 100;
    int reps = 3;
    int client_threads = 2;
    int server_threads = 4;
    std::string url;
    int server_pid = 0;
    std::string session_key = "bench-session-key";
    int serve_port = -1;
    std::string server_cpus;  // cores for the service, "0-3,8"; empty: anywhere
    bool server_session = false;  // the service in a session of its own
    int idle = 0;             // > 0: hold this many idle connections instead
    int hold_s = 20;
    int heartbeat_ms = 1000;
    int nodes = 0;  // > 0: this many room nodes on a Redis of the driver's own
    int seat_timeout_s = 120;
    int run_timeout_s = 300;
};

// ---- process measurements ---------------------------------------------------------

long rss_kib(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

double cpu_seconds(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(all.substr(close + 2));
    std::string f;
    std::vector<std::string> fields;
    while (rest >> f) fields.push_back(f);
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds the threads of `pid` have spent runnable but waiting for a core, summed
// over its threads (the second field of each thread's schedstat): on a shared
// machine this tells a process starved of CPU from one with nothing to do.
double cpu_wait_seconds(int pid) {
    double ns = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + e->d_name + "/schedstat");
            double run = 0, wait = 0;
            if (in >> run >> wait) ns += wait;
        }
        closedir(d);
    }
    return ns / 1e9;
}

// ---- the service in a child process -----------------------------------------------

using Child = rooms_bench::ServiceChild;
using rooms_bench::stop_service;
using rooms_bench::stop_services;
using rooms_bench::wait_for;

// Pins the calling process (and the threads it starts later) to the cores in
// `list` ("0-3,8"). An empty list changes nothing.
void pin_to(const std::string& list) {
    if (list.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream ss(list);
    std::string item;
    while (std::getline(ss, item, ',')) {
        const auto dash = item.find('-');
        const int lo = std::stoi(item.substr(0, dash));
        const int hi = dash == std::string::npos ? lo : std::stoi(item.substr(dash + 1));
        for (int c = lo; c <= hi; ++c) CPU_SET(c, &set);
    }
    if (sched_setaffinity(0, sizeof set, &set) != 0) std::perror("sched_setaffinity");
}

rooms::RoomServerConfig bench_config(const Options& o) {
    return rooms_bench::load_config(o.session_key, o.server_threads);
}

int serve(const Options& o) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    pin_to(o.server_cpus);
    auto c = bench_config(o);
    c.port = static_cast<std::uint16_t>(o.serve_port);
    rooms::RoomServer server(c);
    const int port = server.start();
    std::printf("READY %d %d\n", static_cast<int>(getpid()), port);
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    return 0;
}

Child spawn_service(const Options& o, const rooms::RoomServerConfig& config) {
    return rooms_bench::spawn_service(config, [&o] {
        pin_to(o.server_cpus);
        if (o.server_session) setsid();
    });
}

// ---- clients ----------------------------------------------------------------------

struct Run;

// One round trip: send -> own echo read by the driver, and the part of it until
// the kernel had the echo in the driver's socket (negative: not stamped).
struct Sample {
    float rtt_us;
    float back_us;
};

class Client final : public bench::WsClient::Events {
public:
    Client(bench::Loop& loop, Run& run, int pair, char role);
    // On the client's loop thread.
    void seat(std::function<void()> on_seated);
    void start_messages();
    // A heartbeat, as the game's client sends one a second.
    void heartbeat();
    void set_source(in_addr_t source) { source_ = source; }
    bool is_open() const { return ws_.is_open(); }

    bench::PairSeating seating;
    std::string id;
    int pongs = 0;
    std::vector<Sample> samples;
    int own_echoes = 0;
    int partner_msgs = 0;
    int order_errors = 0;
    int foreign = 0;
    bool failed = false;

private:
    void on_open(bench::WsClient&) override;
    void on_text(bench::WsClient&, std::string_view text, std::int64_t kernel_rx_ns) override;
    void on_closed(bench::WsClient&, const char* why) override;
    void on_frame(std::string_view f);
    void on_chat(std::string_view f, std::int64_t kernel_rx_ns);
    void fail(const char* what);
    void send_chat();

    // A plain socket on an epoll loop: no timers, no composed operations, so the
    // driver takes little of the CPU it shares with the service (phase time-outs
    // bound the run).
    bench::WsClient ws_;
    Run& run_;
    int pair_;
    std::function<void()> on_seated_;
    int sent_ = 0;
    int expect_partner_ = 0;
    std::uint64_t last_seq_ = 0;
    std::int64_t sent_at_ns_ = 0;
    in_addr_t source_ = 0;
    std::string padding_;
    std::string chat_;
    std::size_t seq_at_ = 0;
    std::string frame_;
};

struct Run {
    const Options& o;
    std::vector<sockaddr_in> endpoints;  // one per node; pair i plays on node i % N
    std::vector<std::string> host_ports;
    std::string path;
    std::atomic<int> pairs_seated{0};
    std::atomic<int> clients_done{0};
    std::atomic<int> failures{0};
};

Client::Client(bench::Loop& loop, Run& run, int pair, char role)
    : seating(pair, role), id(seating.id()), ws_(loop, *this), run_(run), pair_(pair) {
    if (run.o.idle == 0) samples.reserve(static_cast<std::size_t>(run.o.msgs));
    const int head = static_cast<int>(std::string(R"({"from":"p00000a","seq":"000000","text":""})").size());
    padding_.assign(static_cast<std::size_t>(std::max(0, run.o.size - head)), 'x');
}

void Client::fail(const char* what) {
    if (failed) return;
    failed = true;
    if (run_.failures++ < 3) std::cerr << "client " << id << ": " << what << "\n";
}

void Client::seat(std::function<void()> on_seated) {
    on_seated_ = std::move(on_seated);
    const auto node = static_cast<std::size_t>(pair_) % run_.endpoints.size();
    ws_.start(run_.endpoints[node], source_, run_.host_ports[node], run_.path);
}

void Client::on_open(bench::WsClient&) { ws_.send_text(seating.connect_frame(run_.o.session_key)); }

void Client::on_closed(bench::WsClient&, const char* why) {
    if (own_echoes < run_.o.msgs || run_.o.idle > 0) fail(why);
}

void Client::on_text(bench::WsClient&, std::string_view f, std::int64_t kernel_rx_ns) {
    if (f.rfind(R"({"ev":"chat")", 0) == 0) return on_chat(f, kernel_rx_ns);
    on_frame(f);
}

void Client::on_frame(std::string_view f) {
    json j = json::parse(f, nullptr, false);
    if (!j.is_object()) return fail("bad frame");
    const auto reply = seating.on_reply(j);
    switch (reply.step) {
        case bench::PairSeating::Step::send: return ws_.send_text(reply.frame);
        case bench::PairSeating::Step::seated:
            if (on_seated_) std::exchange(on_seated_, nullptr)();
            return;
        // Both players of a pair come in through the node that holds their room.
        case bench::PairSeating::Step::moved: return fail("sent to another node");
        case bench::PairSeating::Step::refused: return fail(reply.why.c_str());
        case bench::PairSeating::Step::other:
            if (j.value("ev", "") == "pong") ++pongs;
            return;
    }
}

void Client::heartbeat() {
    if (failed || !ws_.is_open()) return;
    frame_ = R"({"op":"ping","ack":)";
    frame_ += std::to_string(last_seq_);
    frame_ += "}";
    ws_.send_text(frame_);
}

void Client::start_messages() {
    if (failed) return;
    ws_.stamp_receptions();
    send_chat();
}

void Client::send_chat() {
    if (chat_.empty()) {
        // The frame is the same every time but for the six digits of seq and the
        // ack: built once, then patched, so the driver spends little per message.
        const std::string text = R"({"from":")" + id + R"(","seq":"000000","text":")" + padding_ + "\"}";
        chat_ = R"({"op":"chat","text":)" + json(text).dump() + R"(,"ack":)";
        seq_at_ = chat_.find(R"(seq\":\")") + 8;
    }
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", sent_ % 1000000);
    chat_.replace(seq_at_, 6, digits, 6);
    ++sent_;
    frame_ = chat_;
    // Confirms the room events seen so far, as the game's client does.
    char ack[24];
    const int n = std::snprintf(ack, sizeof ack, "%llu}", static_cast<unsigned long long>(last_seq_));
    frame_.append(ack, static_cast<std::size_t>(n));
    sent_at_ns_ = bench::wall_ns();
    ws_.send_text(frame_);
}

void Client::on_chat(std::string_view f, std::int64_t kernel_rx_ns) {
    const auto chat = bench::read_chat_frame(f);
    if (!chat.ok) {
        ++foreign;
        return;
    }
    last_seq_ = std::max(last_seq_, chat.room_seq);
    const std::string_view sender = chat.sender;
    const int seq = chat.seq;
    if (sender == id) {
        const std::int64_t now = bench::wall_ns();
        if (seq != own_echoes) ++foreign;
        ++own_echoes;
        const float back = kernel_rx_ns > 0 ? static_cast<float>(kernel_rx_ns - sent_at_ns_) / 1000.0f : -1.0f;
        samples.push_back({static_cast<float>(now - sent_at_ns_) / 1000.0f, back});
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

// ---- one measured run -------------------------------------------------------------

struct Result {
    double rooms_per_s = 0, msgs_per_s = 0, rtt_p50_ms = 0, rtt_p99_ms = 0, rss_seated_kib = 0, rss_after_kib = 0,
           cpu_pct = 0;
    // The way back (send -> echo in the driver's socket) and the wait in the driver
    // (echo in the socket -> read), each at p99 over all round trips; and of the
    // slowest 1 % of round trips, the share of their time spent in the driver.
    double back_p99_ms = 0, wait_p99_ms = 0, tail_driver_share = 0;
    int errors = 0, order_errors = 0, foreign = 0, lost = 0;
    // With several nodes: CPU % of each node and of the driver during play, and
    // the rooms whose seats in the shared index are not exactly their two players.
    // Time their threads waited for a core, in % of one core like the CPU figures.
    std::vector<double> node_cpu_pct, node_wait_pct;
    double driver_cpu_pct = 0, driver_wait_pct = 0;
    int rooms_checked = 0, bad_seats = 0;
    // Commands Redis served per second during play: the nodes' heartbeats only,
    // as chat never goes through the index.
    double redis_commands_per_s = 0;
    // Commands Redis served from the start of seating until play, per pair seated:
    // every command a script of the index runs counts, and so does the seat
    // check's HKEYS (one a pair).
    double redis_commands_per_pair = 0;
};

double percentile(std::vector<float>& v, double p) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}


// Rooms of the shared index whose seats are not exactly the pair's two players
// (a seat taken twice, or a player seated without one).
int count_bad_seats(const std::string& redis, const std::vector<std::unique_ptr<Client>>& clients, int& checked) {
    rooms::RedisLink index(redis);
    int bad = 0;
    checked = 0;
    for (std::size_t i = 0; i + 1 < clients.size(); i += 2) {
        const auto& a = *clients[i];
        const auto& b = *clients[i + 1];
        if (a.seating.room_id.empty()) continue;
        ++checked;
        auto seats = index.command({"HKEYS", "padlark:seats:" + a.seating.room_id});
        std::vector<std::string> held;
        if (seats && seats->type == rooms::RedisReply::Type::array)
            for (const auto& e : seats->elements) held.push_back(e.text);
        std::sort(held.begin(), held.end());
        if (b.seating.room_id != a.seating.room_id || held != std::vector<std::string>{a.id, b.id}) ++bad;
    }
    return bad;
}

// Commands the Redis at `redis` has served since it started (its INFO stats).
long long redis_commands_served(rooms::RedisLink& index) {
    auto info = index.command({"INFO", "stats"});
    if (!info || info->type != rooms::RedisReply::Type::text) return -1;
    const std::string key = "total_commands_processed:";
    const auto at = info->text.find(key);
    return at == std::string::npos ? -1 : std::atoll(info->text.c_str() + at + key.size());
}

Result run_once(const Options& o, int pairs, const std::vector<int>& ports, const std::string& path,
                const std::vector<int>& server_pids, const std::string& redis = {}) {
    Run run{o, {}, {}, path};
    for (int port : ports) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        run.endpoints.push_back(to);
        run.host_ports.push_back("127.0.0.1:" + std::to_string(port));
    }
    // Memory and CPU of the service: the sum over its nodes.
    const int server_pid = server_pids.empty() ? 0 : server_pids.front();
    auto rss_all = [&] {
        long kib = 0;
        for (int pid : server_pids) kib += rss_kib(pid);
        return kib;
    };
    auto cpu_all = [&] {
        double s = 0;
        for (int pid : server_pids) s += cpu_seconds(pid);
        return s;
    };
    std::vector<std::unique_ptr<bench::Loop>> loops;
    for (int i = 0; i < std::max(1, o.client_threads); ++i) loops.push_back(std::make_unique<bench::Loop>());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < pairs; ++i) {
        auto& loop = *loops[static_cast<std::size_t>(i) % loops.size()];
        clients.push_back(std::make_unique<Client>(loop, run, i, 'a'));
        clients.push_back(std::make_unique<Client>(loop, run, i, 'b'));
    }
    std::vector<std::thread> threads;
    for (auto& l : loops) threads.emplace_back([l = l.get()] { l->run(); });

    Result r;
    std::unique_ptr<rooms::RedisLink> index;
    if (!redis.empty()) index = std::make_unique<rooms::RedisLink>(redis);
    const long long redis_before_seating = index ? redis_commands_served(*index) : -1;
    const long rss_before = server_pid ? rss_all() : 0;
    const auto seat_start = Clock::now();
    for (int i = 0; i < pairs; ++i) {
        Client* a = clients[2 * i].get();
        Client* b = clients[2 * i + 1].get();
        loops[static_cast<std::size_t>(i) % loops.size()]->post([a, b, &run] {
            a->seat([b, &run] { b->seat([&run] { ++run.pairs_seated; }); });
        });
    }
    const bool seated = wait_for([&] { return run.pairs_seated.load() + run.failures.load() >= pairs; }, o.seat_timeout_s);
    const double seat_s = std::chrono::duration<double>(Clock::now() - seat_start).count();
    r.rooms_per_s = run.pairs_seated.load() / seat_s;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the service settle before measuring
    const long rss_seated = server_pid ? rss_all() : 0;
    for (int i = 0; i < pairs; ++i)
        if (clients[2 * i]->seating.room_id != clients[2 * i + 1]->seating.room_id) ++r.errors;

    if (!redis.empty()) r.bad_seats = count_bad_seats(redis, clients, r.rooms_checked);

    const int clients_running = 2 * run.pairs_seated.load();
    const double cpu_start = server_pid ? cpu_all() : 0;
    std::vector<double> node_cpu_start;
    std::vector<double> node_wait_start;
    for (int pid : server_pids) {
        node_cpu_start.push_back(cpu_seconds(pid));
        node_wait_start.push_back(cpu_wait_seconds(pid));
    }
    const long long redis_start = index ? redis_commands_served(*index) : -1;
    if (redis_before_seating >= 0 && redis_start >= 0 && run.pairs_seated.load() > 0)
        r.redis_commands_per_pair = static_cast<double>(redis_start - redis_before_seating - 1) / run.pairs_seated.load();
    const double driver_cpu_start = cpu_seconds(getpid());
    const double driver_wait_start = cpu_wait_seconds(getpid());
    const auto run_start = Clock::now();
    if (seated) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client* c = clients[i].get();
            loops[(i / 2) % loops.size()]->post([c] { c->start_messages(); });
        }
        wait_for([&] { return run.clients_done.load() + run.failures.load() >= clients_running; }, o.run_timeout_s);
    }
    const double run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
    const double cpu_used = server_pid ? cpu_all() - cpu_start : 0;
    const double per_s = run_s > 0 ? 100.0 / run_s : 0;
    for (std::size_t k = 0; k < server_pids.size(); ++k) {
        r.node_cpu_pct.push_back(per_s * (cpu_seconds(server_pids[k]) - node_cpu_start[k]));
        r.node_wait_pct.push_back(per_s * (cpu_wait_seconds(server_pids[k]) - node_wait_start[k]));
    }
    r.driver_cpu_pct = per_s * (cpu_seconds(getpid()) - driver_cpu_start);
    r.driver_wait_pct = per_s * (cpu_wait_seconds(getpid()) - driver_wait_start);
    if (index && redis_start >= 0 && run_s > 0) {
        // Less the two INFO calls of the driver's own.
        const long long served = redis_commands_served(*index) - redis_start - 1;
        r.redis_commands_per_s = static_cast<double>(served) / run_s;
    }
    const long rss_after = server_pid ? rss_all() : 0;

    for (auto& l : loops) l->stop();
    for (auto& t : threads) t.join();

    std::vector<Sample> all;
    long long echoes = 0;
    for (auto& c : clients) {
        all.insert(all.end(), c->samples.begin(), c->samples.end());
        echoes += c->own_echoes;
        r.order_errors += c->order_errors;
        r.foreign += c->foreign;
        if (!c->failed && c->partner_msgs != o.msgs) ++r.lost;
    }
    r.errors += run.failures.load();
    r.msgs_per_s = static_cast<double>(echoes) / run_s;
    std::vector<float> rtt, back, wait;
    for (const auto& s : all) {
        rtt.push_back(s.rtt_us);
        if (s.back_us >= 0) {
            back.push_back(s.back_us);
            wait.push_back(std::max(0.0f, s.rtt_us - s.back_us));
        }
    }
    r.rtt_p50_ms = percentile(rtt, 0.50) / 1000.0;
    r.rtt_p99_ms = percentile(rtt, 0.99) / 1000.0;
    r.back_p99_ms = percentile(back, 0.99) / 1000.0;
    r.wait_p99_ms = percentile(wait, 0.99) / 1000.0;
    // The slowest 1 % of round trips: how much of their time the echo sat in the driver's socket.
    std::sort(all.begin(), all.end(), [](const Sample& a, const Sample& b) { return a.rtt_us > b.rtt_us; });
    double tail_total = 0, tail_wait = 0;
    for (std::size_t i = 0; i < std::max<std::size_t>(1, all.size() / 100) && i < all.size(); ++i) {
        if (all[i].back_us < 0) continue;
        tail_total += all[i].rtt_us;
        tail_wait += std::max(0.0f, all[i].rtt_us - all[i].back_us);
    }
    r.tail_driver_share = tail_total > 0 ? tail_wait / tail_total : 0;
    const int n = std::max(1, 2 * pairs);
    r.rss_seated_kib = static_cast<double>(rss_seated - rss_before) / n;
    r.rss_after_kib = static_cast<double>(rss_after - rss_before) / n;
    r.cpu_pct = run_s > 0 ? 100.0 * cpu_used / run_s : 0;
    clients.clear();
    return r;
}

// ---- idle connections ---------------------------------------------------------------

int count_descriptors(int pid) {
    int n = 0;
    if (DIR* d = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n - 2;  // "." and ".."
}

// What the driver process reports of the idle connections it holds.
struct IdleReport {
    int seated_pairs = 0;
    int open = 0;
    int answering = 0;  // connections that had a heartbeat answered
    int failures = 0;
    long rss_growth_kib = 0;
};

bool write_all(int fd, const void* data, std::size_t size) {
    return write(fd, data, size) == static_cast<ssize_t>(size);
}
bool read_all(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The driver process: seats `pairs` pairs (a few at a time per
// thread: a burst of thousands of connects would overflow the listen queue),
// reports, sends every client's heartbeat once per interval, spread over it,
// for the hold, reports again, and closes when `release_fd` is closed.
int hold_idle_connections(const Options& o, int port, int pairs, int report_fd, int release_fd) {
    const long rss_before = rss_kib(getpid());
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Run run{o, {to}, {"127.0.0.1:" + std::to_string(port)}, std::string(protocol::rooms::endpoint_path)};
    const std::size_t lanes = static_cast<std::size_t>(std::max(1, o.client_threads));
    std::vector<std::unique_ptr<bench::Loop>> loops;
    for (std::size_t i = 0; i < lanes; ++i) loops.push_back(std::make_unique<bench::Loop>());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < pairs; ++i) {
        auto& loop = *loops[static_cast<std::size_t>(i) % lanes];
        for (char role : {'a', 'b'}) {
            clients.push_back(std::make_unique<Client>(loop, run, i, role));
            // At most 200 connections a loopback source address (127.0.0.2 and up): the
            // service keeps its limit per address, and no address runs out of ports.
            const int k = 2 * i + (role == 'b');
            clients.back()->set_source(htonl((127u << 24) | static_cast<std::uint32_t>(2 + k / 200)));
        }
    }
    std::vector<std::thread> threads;
    for (auto& l : loops) threads.emplace_back([l = l.get()] { l->run(); });
    auto beat = [&](int slice, int slices) {
        for (std::size_t lane = 0; lane < lanes; ++lane)
            loops[lane]->post([&, lane, slice, slices] {
                for (std::size_t k = lane; k < clients.size() / 2; k += lanes) {
                    if (slices > 1 && static_cast<int>(k) % slices != slice) continue;
                    clients[2 * k]->heartbeat();
                    clients[2 * k + 1]->heartbeat();
                }
            });
    };

    std::vector<int> next(lanes, 0);
    std::function<void(std::size_t)> seat_next = [&](std::size_t lane) {
        const int i = static_cast<int>(lane) + next[lane]++ * static_cast<int>(lanes);
        if (i >= pairs) return;
        Client* a = clients[2 * i].get();
        Client* b = clients[2 * i + 1].get();
        a->seat([&, b, lane] {
            b->seat([&, lane] {
                ++run.pairs_seated;
                seat_next(lane);
            });
        });
    };
    for (std::size_t lane = 0; lane < lanes; ++lane)
        loops[lane]->post([&, lane] {
            for (int k = 0; k < 32; ++k) seat_next(lane);
        });
    int last = -1;
    auto last_change = Clock::now();
    auto last_beat = Clock::now();
    while (run.pairs_seated.load() < pairs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int progress = run.pairs_seated.load() + run.failures.load();
        if (progress != last) {
            last = progress;
            last_change = Clock::now();
        } else if (Clock::now() - last_change > std::chrono::seconds(15)) {
            break;  // no progress: report what was reached
        }
        if (Clock::now() - last_beat >= std::chrono::milliseconds(o.heartbeat_ms)) {
            last_beat = Clock::now();
            beat(0, 1);  // those seated already keep their connections alive meanwhile
        }
    }
    IdleReport seated;
    seated.seated_pairs = run.pairs_seated.load();
    seated.failures = run.failures.load();
    if (!write_all(report_fd, &seated, sizeof seated)) return 1;

    const int slices = std::max(1, o.heartbeat_ms / 100);
    const auto hold_start = Clock::now();
    for (int tick = 0; tick < o.hold_s * 10; ++tick) {
        std::this_thread::sleep_until(hold_start + std::chrono::milliseconds(100 * (tick + 1)));
        beat(tick % slices, slices);
    }
    IdleReport held;
    std::atomic<std::size_t> counted{0};
    std::atomic<int> open_now{0}, answering{0};
    for (std::size_t lane = 0; lane < lanes; ++lane)
        loops[lane]->post([&, lane] {
            for (std::size_t k = lane; k < clients.size() / 2; k += lanes)
                for (std::size_t r = 0; r < 2; ++r) {
                    const auto& c = clients[2 * k + r];
                    if (c->is_open() && !c->failed) ++open_now;
                    if (c->pongs > 0) ++answering;
                }
            ++counted;
        });
    wait_for([&] { return counted.load() == lanes; }, 30);
    held.seated_pairs = seated.seated_pairs;
    held.open = open_now.load();
    held.answering = answering.load();
    held.failures = run.failures.load();
    held.rss_growth_kib = rss_kib(getpid()) - rss_before;
    if (!write_all(report_fd, &held, sizeof held)) return 1;
    // Still held (and beating) until the parent has measured the service.
    char byte;
    while (true) {
        pollfd p{release_fd, POLLIN, 0};
        if (poll(&p, 1, o.heartbeat_ms / 2) != 0) {
            if (read(release_fd, &byte, 1) <= 0) break;
        }
        beat(0, 1);
    }
    for (auto& l : loops) l->stop();
    for (auto& t : threads) t.join();
    return 0;
}

// N connections held open at once by one service (N/2 seated pairs, as players
// between moves), each sending the game's heartbeat, for --hold-s seconds. The
// service runs with its default limits (heartbeat and idle time-outs,
// connections per address), only max_connections raised to N when N is more.
// The connections are held by a driver process of their own, so that this one
// measures the service without holding thousands of sockets itself.
int run_idle(const Options& o) {
    const int pairs = (o.idle + 1) / 2;
    const int n = 2 * pairs;
    // The service: a descriptor per connection and a few of its own (the driver likewise).
    const std::size_t limit = bench::raise_descriptor_limit(static_cast<std::size_t>(n) + 64);
    if (limit < static_cast<std::size_t>(n) + 64) {
        std::fprintf(stderr,
                     "rooms_load: a process may open %zu descriptors here, too few for a service holding %d "
                     "connections and its own; at most about %zu fit. Raise the hard limit (ulimit -Hn %d as root, "
                     "LimitNOFILE= in a service unit) or ask for fewer\n",
                     limit, n, limit > 64 ? limit - 64 : 0, n + 64);
        return 1;
    }

    rooms::RoomServerConfig config;
    config.session_key = o.session_key;
    config.threads = o.server_threads;
    config.max_connections = std::max<std::size_t>(config.max_connections, static_cast<std::size_t>(n));
    Child service = spawn_service(o, config);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long rss_before = rss_kib(service.pid);

    const auto open_start = Clock::now();
    int report[2], release[2];
    if (pipe(report) != 0 || pipe(release) != 0) throw std::runtime_error("pipe failed");
    const int driver = fork();
    if (driver < 0) throw std::runtime_error("fork failed");
    if (driver == 0) {
        close(report[0]);
        close(release[1]);
        close(service.stop_fd);
        _exit(hold_idle_connections(o, service.port, pairs, report[1], release[0]));
    }
    close(report[1]);
    close(release[0]);
    IdleReport seated, held;
    bool reports = read_all(report[0], &seated, sizeof seated);
    const double open_s = std::chrono::duration<double>(Clock::now() - open_start).count();
    const double cpu_start = cpu_seconds(service.pid);
    const auto hold_start = Clock::now();
    reports = reports && read_all(report[0], &held, sizeof held);
    const double hold_s = std::chrono::duration<double>(Clock::now() - hold_start).count();
    const double cpu_pct = 100.0 * (cpu_seconds(service.pid) - cpu_start) / hold_s;
    const long rss_held = rss_kib(service.pid);
    const int service_fds = count_descriptors(service.pid);
    close(release[1]);
    int status = 0;
    waitpid(driver, &status, 0);
    close(report[0]);
    stop_service(service);

    std::printf("| connections | open after hold | seated pairs | time to open s | hold s | heartbeat ms | service RSS "
                "before MiB | service RSS held MiB | service KiB per connection | service descriptors | service CPU %% "
                "while held | driver KiB per connection | errors |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::printf("| %d | %d | %d | %.1f | %.0f | %d | %.1f | %.1f | %.1f | %d | %.0f | %.1f | %d |\n", n, held.open,
                seated.seated_pairs, open_s, hold_s, o.heartbeat_ms, rss_before / 1024.0, rss_held / 1024.0,
                static_cast<double>(rss_held - rss_before) / n, service_fds, cpu_pct,
                static_cast<double>(held.rss_growth_kib) / n, held.failures);
    std::fprintf(stderr, "descriptor limit %zu a process; %d connections had heartbeats answered\n", limit,
                 held.answering);
    return reports && held.open == n ? 0 : 1;
}

std::vector<int> parse_list(const std::string& s) {
    std::vector<int> out;
    std::stringstream ss(s);
    std::string item;
    while (std::getline(ss, item, ',')) out.push_back(std::stoi(item));
    return out;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error("missing value for " + a);
            return argv[++i];
        };
        if (a == "--pairs") o.pairs = parse_list(next());
        else if (a == "--msgs") o.msgs = std::stoi(next());
        else if (a == "--size") o.size = std::stoi(next());
        else if (a == "--reps") o.reps = std::stoi(next());
        else if (a == "--client-threads") o.client_threads = std::stoi(next());
        else if (a == "--server-threads") o.server_threads = std::stoi(next());
        else if (a == "--url") o.url = next();
        else if (a == "--server-pid") o.server_pid = std::stoi(next());
        else if (a == "--session-key") o.session_key = next();
        else if (a == "--serve") o.serve_port = std::stoi(next());
        else if (a == "--server-cpus") o.server_cpus = next();
        else if (a == "--server-session") o.server_session = true;
        else if (a == "--idle") o.idle = std::stoi(next());
        else if (a == "--hold-s") o.hold_s = std::stoi(next());
        else if (a == "--heartbeat-ms") o.heartbeat_ms = std::stoi(next());
        else if (a == "--nodes") o.nodes = std::stoi(next());
        else throw std::runtime_error("unknown option " + a);
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    try {
        o = parse(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "rooms_load: " << e.what() << "\n";
        return 2;
    }
    if (o.serve_port >= 0) return serve(o);
    if (o.idle > 0) return run_idle(o);
    int ext_port = 0;
    std::string path(protocol::rooms::endpoint_path);
    if (!o.url.empty()) {
        // ws://127.0.0.1:PORT[/path], loopback only.
        const std::string prefix = "ws://127.0.0.1:";
        if (o.url.rfind(prefix, 0) != 0) {
            std::cerr << "rooms_load: only ws://127.0.0.1:<port> is allowed\n";
            return 2;
        }
        std::string rest = o.url.substr(prefix.size());
        if (auto slash = rest.find('/'); slash != std::string::npos) {
            path = rest.substr(slash);
            rest = rest.substr(0, slash);
        }
        ext_port = std::stoi(rest);
    }

    if (o.nodes > 0 && !o.url.empty()) {
        std::cerr << "rooms_load: --nodes starts its own nodes; it does not go with --url\n";
        return 2;
    }
    const bool several = o.nodes > 0;
    if (several) {
        double load[3] = {};
        if (getloadavg(load, 3) < 0) load[0] = -1;
        std::printf("%d room node(s) on one Redis, %d I/O threads each, %d driver threads, %ld cores, load average %.2f "
                    "before\n\n",
                    o.nodes, o.server_threads, o.client_threads, sysconf(_SC_NPROCESSORS_ONLN), load[0]);
    }
    // The extra columns of a run with --nodes come last (scripts read the first ones by position).
    std::printf("| P pairs | clients | rooms/s | relayed msgs/s | RTT p50 ms | RTT p99 ms | RSS/client KiB (seated) | RSS/client KiB (after run) | service CPU %% | errors | lost | reordered | way back p99 ms | wait in driver p99 ms | driver share of slowest 1 %% |%s\n",
                several ?  " nodes | CPU % of each node | each node waiting for a core % | driver CPU % | driver waiting for a core % | load average after | rooms whose seats are not exactly their pair | Redis commands/s during play |" : "");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|%s\n", several ? "---|---|---|---|---|---|---|---|" : "");
    for (int pairs : o.pairs) {
        std::vector<Result> results;
        for (int rep = 0; rep < o.reps; ++rep) {
            if (several) {
                // A fresh Redis and fresh nodes for every run, configured alike.
                rooms::test::ThrowawayRedis redis;
                if (!redis.start()) {
                    std::cerr << "rooms_load: " << redis.why() << "\n";
                    return 1;
                }
                std::vector<Child> nodes;
                std::vector<int> ports, pids;
                for (int k = 0; k < o.nodes; ++k) {
                    auto config = bench_config(o);
                    config.redis = redis.where();
                    nodes.push_back(spawn_service(o, config));
                    ports.push_back(nodes.back().port);
                    pids.push_back(nodes.back().pid);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                results.push_back(run_once(o, pairs, ports, path, pids, redis.where()));
                stop_services(nodes);
            } else {
                Child child;
                int port = ext_port, pid = o.server_pid;
                if (o.url.empty()) {
                    child = spawn_service(o, bench_config(o));
                    port = child.port;
                    pid = child.pid;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                results.push_back(run_once(o, pairs, {port}, path, pid ? std::vector<int>{pid} : std::vector<int>{}));
                if (o.url.empty()) stop_service(child);
            }
            const auto& r = results.back();
            std::fprintf(stderr,
                         "P=%d rep %d: %.0f rooms/s, %.0f msgs/s, p50 %.2f ms, p99 %.2f ms, %.1f KiB/client seated, "
                         "%.1f after, cpu %.0f%%, errors %d lost %d reordered %d foreign %d; way back p99 %.2f ms, wait in "
                         "driver p99 %.2f ms, driver share of the slowest 1%% %.0f%%; Redis commands per pair seated %.1f\n",
                         pairs, rep, r.rooms_per_s, r.msgs_per_s, r.rtt_p50_ms, r.rtt_p99_ms, r.rss_seated_kib,
                         r.rss_after_kib, r.cpu_pct, r.errors, r.lost, r.order_errors, r.foreign, r.back_p99_ms,
                         r.wait_p99_ms, 100 * r.tail_driver_share, r.redis_commands_per_pair);
        }
        auto med = [&](auto field) {
            std::vector<double> v;
            for (auto& r : results) v.push_back(field(r));
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        int errors = 0, lost = 0, reordered = 0;
        for (auto& r : results) {
            errors += r.errors;
            lost += r.lost;
            reordered += r.order_errors + r.foreign;
        }
        std::printf("| %d | %d | %.0f | %.1fk | %.2f | %.2f | %.1f | %.1f | %.0f | %d | %d | %d | %.2f | %.2f | %.0f %% |",
                    pairs, 2 * pairs,
                    med([](const Result& r) { return r.rooms_per_s; }),
                    med([](const Result& r) { return r.msgs_per_s; }) / 1000.0,
                    med([](const Result& r) { return r.rtt_p50_ms; }), med([](const Result& r) { return r.rtt_p99_ms; }),
                    med([](const Result& r) { return r.rss_seated_kib; }),
                    med([](const Result& r) { return r.rss_after_kib; }), med([](const Result& r) { return r.cpu_pct; }),
                    errors, lost, reordered, med([](const Result& r) { return r.back_p99_ms; }),
                    med([](const Result& r) { return r.wait_p99_ms; }),
                    100 * med([](const Result& r) { return r.tail_driver_share; }));
        if (several) {
            // The nodes' and the driver's CPU of the run with the median rate.
            const double m = med([](const Result& r) { return r.msgs_per_s; });
            const auto& r = *std::find_if(results.begin(), results.end(), [&](const Result& x) { return x.msgs_per_s == m; });
            auto joined = [](const std::vector<double>& v) {
                std::string out;
                for (double c : v) out += (out.empty() ? "" : " / ") + std::to_string(static_cast<int>(c + 0.5));
                return out;
            };
            int bad = 0, checked = 0;
            for (auto& x : results) {
                bad += x.bad_seats;
                checked += x.rooms_checked;
            }
            double load[3] = {};
            if (getloadavg(load, 3) < 0) load[0] = -1;
            std::printf(" %d | %s | %s | %.0f | %.0f | %.2f | %d of %d | %.1f |", o.nodes, joined(r.node_cpu_pct).c_str(),
                        joined(r.node_wait_pct).c_str(), r.driver_cpu_pct, r.driver_wait_pct, load[0], bad, checked,
                        r.redis_commands_per_s);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
