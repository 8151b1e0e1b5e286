// Load driver for the room service, in the shape of the reference room-load
// bench: P pairs meet in two-seat rooms keyed by the property {pair: "p<i>"}
// (A first, then B once A is seated; all pairs at once), then every client sends
// M chat payloads of about --size bytes in ping-pong (the next goes out once its
// own echo is back). Reports pairs seated per second, relayed messages per
// second, own-echo round trip p50/p99, and the service's RSS growth per client.
//
//   rooms_load --pairs 50,200,500 --msgs 200 --size 100 --reps 3
//       starts a fresh service per run in a child process (so its memory and CPU
//       are measured alone) with --server-threads I/O threads;
//   rooms_load --url ws://127.0.0.1:8421/rooms --server-pid PID --session-key KEY ...
//       drives a running padlark-server instead;
//   rooms_load --serve PORT [--server-threads N]
//       only runs the service, configured as for the runs above, and prints
//       "READY <pid> <port>" (for the reference bench's run-matrix.mjs and the
//       padlark.mjs driver next to this file); stops on SIGTERM or SIGINT.
//
// Every connection goes to 127.0.0.1 only; every loop is bounded by message
// counts and phase time-outs.
#include <utility>

#include "protocol/rooms_protocol.h"
#include "protocol/session_token.h"
#include "server/rooms/room_server.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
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

// ---- the service in a child process -----------------------------------------------

struct Child {
    int pid = 0;
    int port = 0;
    int stop_fd = -1;
};

rooms::RoomServerConfig bench_config(const Options& o) {
    rooms::RoomServerConfig c;
    c.session_key = o.session_key;
    c.threads = o.server_threads;
    // The load sends far faster than a game; lift the per-connection rate limit
    // and the heartbeat check (the drivers send no pings).
    c.messages_per_second = 1e9;
    c.message_burst = 1e9;
    c.heartbeat_timeout = std::chrono::milliseconds(600000);
    // Every load client connects from 127.0.0.1.
    c.max_connections_per_address = c.max_connections;
    return c;
}

int serve(const Options& o) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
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

Child spawn_service(const Options& o) {
    int port_pipe[2], stop_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(stop_pipe) != 0) throw std::runtime_error("pipe failed");
    const int pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(port_pipe[0]);
        close(stop_pipe[1]);
        int port = 0;
        {
            rooms::RoomServer server(bench_config(o));
            port = server.start();
            if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
            char byte;
            while (read(stop_pipe[0], &byte, 1) > 0) {
            }
            server.stop();
        }
        _exit(0);
    }
    close(port_pipe[1]);
    close(stop_pipe[0]);
    Child child;
    child.pid = pid;
    child.stop_fd = stop_pipe[1];
    if (read(port_pipe[0], &child.port, sizeof child.port) != sizeof child.port) throw std::runtime_error("service did not start");
    close(port_pipe[0]);
    return child;
}

void stop_service(Child& c) {
    close(c.stop_fd);
    int status = 0;
    waitpid(c.pid, &status, 0);
}

// ---- clients ----------------------------------------------------------------------

struct Run;

class Client : public std::enable_shared_from_this<Client> {
public:
    Client(net::io_context& ioc, Run& run, int pair, char role);
    void seat(std::function<void()> on_seated);
    void start_messages();

    std::string id;
    std::string room_id;
    std::vector<float> rtt_us;
    int own_echoes = 0;
    int partner_msgs = 0;
    int order_errors = 0;
    int foreign = 0;
    bool failed = false;

private:
    void on_frame(std::string_view f);
    void on_chat(std::string_view f);
    void send(std::string frame);
    void do_write();
    void read();
    void fail(const char* what);
    void send_chat();

    // A plain socket underneath: no per-operation timers in the driver, whose CPU is
    // taken from the same cores as the service's (phase time-outs bound the run).
    websocket::stream<tcp::socket> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> out_;
    bool writing_ = false;
    Run& run_;
    int pair_;
    char role_;
    bool created_ = false;
    std::function<void()> on_seated_;
    int sent_ = 0;
    int expect_partner_ = 0;
    std::uint64_t last_seq_ = 0;
    Clock::time_point sent_at_;
    std::string padding_;
};

struct Run {
    const Options& o;
    tcp::endpoint endpoint;
    std::string host_port;
    std::string path;
    std::atomic<int> pairs_seated{0};
    std::atomic<int> clients_done{0};
    std::atomic<int> failures{0};
};

Client::Client(net::io_context& ioc, Run& run, int pair, char role)
    : ws_(ioc), run_(run), pair_(pair), role_(role) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "p%05d%c", pair, role);
    id = buf;
    rtt_us.reserve(static_cast<std::size_t>(run.o.msgs));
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
    auto self = shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(run_.endpoint, [self](beast::error_code ec) {
        if (ec) return self->fail("connect failed");
        self->ws_.next_layer().set_option(tcp::no_delay(true), ec);
        self->ws_.async_handshake(self->run_.host_port, self->run_.path, [self](beast::error_code ec2) {
            if (ec2) return self->fail("handshake failed");
            self->read();
            const auto token = protocol::issue_session_token(self->id, std::time(nullptr) + 3600, self->run_.o.session_key);
            self->send(json{{"op", "connect"}, {"user", self->id}, {"token", token}}.dump());
        });
    });
}

void Client::read() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) {
        if (ec) {
            if (self->own_echoes < self->run_.o.msgs) self->fail("link closed");
            return;
        }
        auto d = self->buffer_.data();
        self->on_frame(std::string_view(static_cast<const char*>(d.data()), d.size()));
        self->buffer_.consume(self->buffer_.size());
        self->read();
    });
}

void Client::send(std::string frame) {
    out_.push_back(std::move(frame));
    if (!writing_) do_write();
}

void Client::do_write() {
    if (out_.empty()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    ws_.async_write(net::buffer(out_.front()), [self](beast::error_code ec, std::size_t) {
        if (ec) return self->fail("write failed");
        self->out_.pop_front();
        self->do_write();
    });
}

void Client::on_frame(std::string_view f) {
    if (f.rfind(R"({"ev":"chat")", 0) == 0) return on_chat(f);
    json j = json::parse(f, nullptr, false);
    if (!j.is_object()) return fail("bad frame");
    const std::string ev = j.value("ev", "");
    const int result = j.value("result", -1);
    const json props{{"pair", "p" + std::to_string(pair_)}};
    if (ev == "connect_done") {
        if (result != 0) return fail("connect refused");
        send(json{{"op", "join_props"}, {"properties", props}}.dump());
    } else if (ev == "join_room_done") {
        if (result == 0) {
            room_id = j["room"].value("id", "");
            send(json{{"op", "subscribe"}, {"room", room_id}}.dump());
        } else if (role_ == 'a' && !created_) {
            created_ = true;
            send(json{{"op", "create_room"}, {"name", id + "room"}, {"owner", id}, {"max_users", 2},
                      {"properties", props}, {"cleanup", 20}}
                     .dump());
        } else {
            fail("no room to join");
        }
    } else if (ev == "create_room_done") {
        if (result != 0) return fail("create refused");
        send(json{{"op", "join_props"}, {"properties", props}}.dump());
    } else if (ev == "subscribe_done") {
        if (result != 0) return fail("subscribe refused");
        if (on_seated_) std::exchange(on_seated_, nullptr)();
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

// Reads `"key":N` or the six digits after seq\":\" from a chat frame of the service.
void Client::on_chat(std::string_view f) {
    static constexpr std::string_view sender_key = R"("sender":")";
    static constexpr std::string_view seq_key = R"(seq\":\")";
    const auto s = f.find(sender_key);
    const auto q = f.find(seq_key);
    if (s == std::string_view::npos || q == std::string_view::npos) {
        ++foreign;
        return;
    }
    if (const auto n = f.find(R"("seq":)"); n != std::string_view::npos)
        last_seq_ = std::max<std::uint64_t>(last_seq_, std::strtoull(f.data() + n + 6, nullptr, 10));
    const auto s_end = f.find('"', s + sender_key.size());
    const std::string_view sender = f.substr(s + sender_key.size(), s_end - s - sender_key.size());
    const int seq = std::atoi(std::string(f.substr(q + seq_key.size(), 6)).c_str());
    if (sender == id) {
        if (seq != own_echoes) ++foreign;
        ++own_echoes;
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

// ---- one measured run -------------------------------------------------------------

struct Result {
    double rooms_per_s = 0, msgs_per_s = 0, rtt_p50_ms = 0, rtt_p99_ms = 0, rss_seated_kib = 0, rss_after_kib = 0,
           cpu_pct = 0;
    int errors = 0, order_errors = 0, foreign = 0, lost = 0;
};

double percentile(std::vector<float>& v, double p) {
    if (v.empty()) return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
    return v[k];
}

bool wait_for(const std::function<bool()>& done, int timeout_s) {
    const auto until = Clock::now() + std::chrono::seconds(timeout_s);
    while (!done()) {
        if (Clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

Result run_once(const Options& o, int pairs, int port, const std::string& path, int server_pid) {
    Run run{o, tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
            "127.0.0.1:" + std::to_string(port), path};
    std::vector<std::unique_ptr<net::io_context>> contexts;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> guards;
    for (int i = 0; i < std::max(1, o.client_threads); ++i) {
        contexts.push_back(std::make_unique<net::io_context>(1));
        guards.push_back(net::make_work_guard(*contexts.back()));
    }
    std::vector<std::thread> threads;
    for (auto& c : contexts) threads.emplace_back([c = c.get()] { c->run(); });

    std::vector<std::shared_ptr<Client>> clients;
    for (int i = 0; i < pairs; ++i) {
        auto& ctx = *contexts[static_cast<std::size_t>(i) % contexts.size()];
        clients.push_back(std::make_shared<Client>(ctx, run, i, 'a'));
        clients.push_back(std::make_shared<Client>(ctx, run, i, 'b'));
    }

    Result r;
    const long rss_before = server_pid ? rss_kib(server_pid) : 0;
    const auto seat_start = Clock::now();
    for (int i = 0; i < pairs; ++i) {
        auto a = clients[2 * i], b = clients[2 * i + 1];
        net::post(*contexts[static_cast<std::size_t>(i) % contexts.size()], [a, b, &run] {
            a->seat([b, &run] { b->seat([&run] { ++run.pairs_seated; }); });
        });
    }
    const bool seated = wait_for([&] { return run.pairs_seated.load() + run.failures.load() >= pairs; }, o.seat_timeout_s);
    const double seat_s = std::chrono::duration<double>(Clock::now() - seat_start).count();
    r.rooms_per_s = run.pairs_seated.load() / seat_s;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the service settle before measuring
    const long rss_seated = server_pid ? rss_kib(server_pid) : 0;
    for (int i = 0; i < pairs; ++i)
        if (clients[2 * i]->room_id != clients[2 * i + 1]->room_id) ++r.errors;

    const int clients_running = 2 * run.pairs_seated.load();
    const double cpu_start = server_pid ? cpu_seconds(server_pid) : 0;
    const auto run_start = Clock::now();
    if (seated) {
        for (std::size_t i = 0; i < clients.size(); ++i) {
            auto c = clients[i];
            net::post(*contexts[(i / 2) % contexts.size()], [c] { c->start_messages(); });
        }
        wait_for([&] { return run.clients_done.load() + run.failures.load() >= clients_running; }, o.run_timeout_s);
    }
    const double run_s = std::chrono::duration<double>(Clock::now() - run_start).count();
    const double cpu_used = server_pid ? cpu_seconds(server_pid) - cpu_start : 0;
    const long rss_after = server_pid ? rss_kib(server_pid) : 0;

    guards.clear();
    for (auto& c : contexts) c->stop();
    for (auto& t : threads) t.join();

    std::vector<float> all;
    long long echoes = 0;
    for (auto& c : clients) {
        all.insert(all.end(), c->rtt_us.begin(), c->rtt_us.end());
        echoes += c->own_echoes;
        r.order_errors += c->order_errors;
        r.foreign += c->foreign;
        if (!c->failed && c->partner_msgs != o.msgs) ++r.lost;
    }
    r.errors += run.failures.load();
    r.msgs_per_s = static_cast<double>(echoes) / run_s;
    r.rtt_p50_ms = percentile(all, 0.50) / 1000.0;
    r.rtt_p99_ms = percentile(all, 0.99) / 1000.0;
    const int n = std::max(1, 2 * pairs);
    r.rss_seated_kib = static_cast<double>(rss_seated - rss_before) / n;
    r.rss_after_kib = static_cast<double>(rss_after - rss_before) / n;
    r.cpu_pct = run_s > 0 ? 100.0 * cpu_used / run_s : 0;
    clients.clear();
    return r;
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

    std::printf("| P pairs | clients | rooms/s | relayed msgs/s | RTT p50 ms | RTT p99 ms | RSS/client KiB (seated) | RSS/client KiB (after run) | service CPU %% | errors | lost | reordered |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (int pairs : o.pairs) {
        std::vector<Result> results;
        for (int rep = 0; rep < o.reps; ++rep) {
            Child child;
            int port = ext_port, pid = o.server_pid;
            if (o.url.empty()) {
                child = spawn_service(o);
                port = child.port;
                pid = child.pid;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            results.push_back(run_once(o, pairs, port, path, pid));
            if (o.url.empty()) stop_service(child);
            const auto& r = results.back();
            std::fprintf(stderr,
                         "P=%d rep %d: %.0f rooms/s, %.0f msgs/s, p50 %.2f ms, p99 %.2f ms, %.1f KiB/client seated, "
                         "%.1f after, cpu %.0f%%, errors %d lost %d reordered %d foreign %d\n",
                         pairs, rep, r.rooms_per_s, r.msgs_per_s, r.rtt_p50_ms, r.rtt_p99_ms, r.rss_seated_kib,
                         r.rss_after_kib, r.cpu_pct, r.errors, r.lost, r.order_errors, r.foreign);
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
        std::printf("| %d | %d | %.0f | %.1fk | %.2f | %.2f | %.1f | %.1f | %.0f | %d | %d | %d |\n", pairs, 2 * pairs,
                    med([](const Result& r) { return r.rooms_per_s; }),
                    med([](const Result& r) { return r.msgs_per_s; }) / 1000.0,
                    med([](const Result& r) { return r.rtt_p50_ms; }), med([](const Result& r) { return r.rtt_p99_ms; }),
                    med([](const Result& r) { return r.rss_seated_kib; }),
                    med([](const Result& r) { return r.rss_after_kib; }), med([](const Result& r) { return r.cpu_pct; }),
                    errors, lost, reordered);
        std::fflush(stdout);
    }
    return 0;
}
