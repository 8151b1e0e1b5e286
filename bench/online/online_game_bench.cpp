// A whole online game between two copies of the game in one process, each
// with its own engine, backend client and room client, over loopback with
// one backend and one room service: the moves per second of the whole game
// (every frame of both devices run as fast as it goes, the frogs' own
// animations included), and for every move the time from the frame in which
// the mover's device sent it until the other device's board applied it (its
// counter passed to the next player). While that is timed only the receiving
// device runs frames, as it would on its own machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "core/position.h"
#include "tests/online/online_devices.h"

namespace {

using Clock = std::chrono::steady_clock;
using online_test::Device;
using online_test::Match;

// Runs `d`'s frames until `done`, within a bound of real time. `paced`: each
// frame as long as the real time since the last one, so that waiting on the
// network lets the game's clock run as on a device (frames as fast as they go
// would let a turn time out in a tenth of a real second).
bool spin_one(Device& d, const std::function<bool()>& done, bool paced, double real_seconds = 5) {
    const auto until = Clock::now() + std::chrono::duration<double>(real_seconds);
    auto last = Clock::now();
    while (!done()) {
        const auto now = Clock::now();
        if (now >= until) return false;
        const auto real = std::chrono::duration_cast<std::chrono::microseconds>(now - last).count();
        last = now;
        d.frame(paced ? std::max<engine::Ticks>(1, real) : online_test::kStep);
    }
    return true;
}

std::string describe(const rules::Move& m) {
    std::string t = "frog " + std::to_string(m.frog.x) + "," + std::to_string(m.frog.y);
    if (m.is_jump())
        for (const auto& c : m.hops) t += " -> " + std::to_string(c.x) + "," + std::to_string(c.y);
    else
        t += " slides to " + std::to_string(m.destination().x) + "," + std::to_string(m.destination().y);
    return t;
}

std::string differences(Device& a, Device& b) {
    std::string t;
    for (bool orange : {true, false})
        for (std::size_t i = 0; i < 24; ++i) {
            const auto pa = a.fc().frogs_of(orange)[i]->position(), pb = b.fc().frogs_of(orange)[i]->position();
            if (!(pa == pb))
                t += std::string(" ") + (orange ? "orange" : "green") + "#" + std::to_string(i) + " " +
                     std::to_string(pa.x) + "," + std::to_string(pa.y) + " vs " + std::to_string(pb.x) + "," +
                     std::to_string(pb.y);
        }
    return t;
}

struct GameFigures {
    int moves = 0;
    double seconds = 0;
    std::vector<double> latencies_ms;
    std::string error;
};

// The last tap of a move, frame by frame: returns when the mover's counter
// has passed on (the frame that sent the move's message).
bool send_last_step(Device& mover, const rules::Move& m, int before) {
    mover.in([&] {
        if (m.is_jump()) {
            for (std::size_t i = 0; i < m.hops.size(); ++i)
                mover.tap(static_cast<float>(m.hops[i].x), static_cast<float>(m.hops[i].y));
            mover.fc().player1jump->click();
        } else {
            const rules::Cell to = m.destination();
            const engine::Vec2 s = mover.scene().main_camera()->world_to_screen(
                {static_cast<float>(to.x), static_cast<float>(to.y)}, mover.eng->screen_size());
            mover.eng->input().press_primary(s);
        }
    });
    const bool sent = spin_one(mover, [&] { return mover.move() != before; }, false);
    mover.eng->input().release_primary();
    return sent;
}

GameFigures play_one_game(std::uint64_t seed) {
    GameFigures g;
    Match match;
    if (g.error = match.start(); !g.error.empty()) return g;
    Device& a = match.add_device("ann", seed, &g.error);
    if (!g.error.empty()) return g;
    Device& b = match.add_device("bob", seed + 1, &g.error);
    if (!g.error.empty()) return g;
    if (g.error = match.meet(a, b); !g.error.empty()) return g;

    std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
    const auto started = Clock::now();
    // A device has seen the end once its victory component declared it (the
    // panel follows 2 s later).
    auto ended = [](Device& d) {
        return d.shown("VictoryPanel") || d.in([&] { return d.victory().is_routine_running("WaitAndLoad"); });
    };
    auto over = [&] { return ended(a) || ended(b); };
    for (int n = 0; n < 1000 && !over(); ++n) {
        Device& mover = Match::mover(a, b);
        Device& other = &mover == &a ? b : a;
        const auto position = mover.position();
        if (!position) {
            g.error = "a frog still moving at the start of a turn";
            return g;
        }
        const auto moves = rules::legal_moves(*position);
        if (moves.empty()) {
            // Nothing to play: the turn runs out on both devices.
            match.advance(65);
            continue;
        }
        // Any legal move, each as likely.
        const rules::Move m = moves[random() % moves.size()];
        const int before = mover.move();
        mover.in([&] { mover.select(m); });
        if (!send_last_step(mover, m, before)) {
            g.error = "the mover's device did not take move " + std::to_string(n);
            return g;
        }
        const auto sent = Clock::now();
        if (!spin_one(other, [&] { return other.move() == before + 1; }, true)) {
            g.error = "move " + std::to_string(n) + " never reached the other board";
            return g;
        }
        g.latencies_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        ++g.moves;
        // Both boards run the move to its end (its animation) before the next.
        if (!match.spin([&] { return (a.at_rest() && b.at_rest()) || over(); }, 10)) {
            g.error = "move " + std::to_string(n) + " never came to rest";
            return g;
        }
        if ((!Match::same_boards(a, b) || a.move() != b.move()) && !over()) {
            g.error = "the boards differ after move " + std::to_string(n) + " (" + describe(m) + " by " +
                      mover.local_colour() + ", counter " + std::to_string(before) + "): counters " + std::to_string(mover.move()) + " and " + std::to_string(other.move()) + differences(a, b);
            return g;
        }
    }
    g.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    if (!over()) g.error = "no winner after 1000 moves";
    else if (!match.spin([&] { return ended(a) && ended(b); }, 10)) g.error = "only one device saw the end";
    return g;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void BM_WholeOnlineGame(benchmark::State& state) {
    std::vector<double> latencies;
    int moves = 0;
    double seconds = 0;
    std::uint64_t seed = 101;
    for (auto _ : state) {
        GameFigures g = play_one_game(seed);
        seed += 2;
        if (!g.error.empty()) {
            state.SkipWithError(g.error.c_str());
            return;
        }
        moves += g.moves;
        seconds += g.seconds;
        latencies.insert(latencies.end(), g.latencies_ms.begin(), g.latencies_ms.end());
    }
    state.counters["moves"] = moves;
    state.counters["moves_per_s"] = seconds > 0 ? moves / seconds : 0;
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["max_ms"] = percentile(latencies, 1.0);
}
BENCHMARK(BM_WholeOnlineGame)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
