// The game's hot paths on the same-device board: the neighbour search for one
// selected frog in a crowded position, one physics step while a jump sequence
// runs (targets: both under 50 µs), and whole frames at rest and during a jump
// with the heap allocations they make (counted by this program's operator new;
// 0 in the steady state).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/board.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "scenes/register_all_scenes.h"

// Every heap allocation of the program, counted. (GCC sees malloc and free
// behind new and delete here and would warn about a mismatch that is not one.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<std::uint64_t> g_allocations{0};
}

void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr engine::Ticks step = 20'000;
constexpr engine::Ticks frame = 16'667;  // a 60 Hz frame

struct Cell {
    const char* colour;
    int x, y;
};

// A running same-device game with its toss panel closed.
struct Game {
    std::unique_ptr<engine::Engine> eng;

    Game() {
        engine::EngineOptions o;
        o.seed = 1;
        eng = std::make_unique<engine::Engine>(o);
        scenes::register_all_scenes(*eng);
        eng->load_scene(SceneNames::SameDevice);
        eng->run_physics_steps(1, step);
        eng->scene().find("TossPanel")->set_active(false);
        VictoryDecisionMaker::coin_toss_val = 1;
        VictoryDecisionMaker::player1 = "orange";
        VictoryDecisionMaker::player2 = "green";
    }
    FrogController& fc() { return *eng->scene().find("Main Camera")->get_component<FrogController>(); }

    std::vector<engine::GameObject*> all_frogs() {
        std::vector<engine::GameObject*> out;
        for (auto tag : {"orange", "green"})
            for (auto* f : eng->scene().find_all_with_tag(tag)) out.push_back(f);
        return out;
    }
    // Exactly these frogs on the board, every other one parked.
    void arrange(const std::vector<Cell>& cells) {
        std::vector<engine::GameObject*> orange = eng->scene().find_all_with_tag("orange");
        std::vector<engine::GameObject*> green = eng->scene().find_all_with_tag("green");
        for (auto* f : orange) f->set_position(board::parking_point);
        for (auto* f : green) f->set_position(board::parking_point);
        std::size_t io = 0, ig = 0;
        for (const Cell& c : cells) {
            auto* f = std::string(c.colour) == "orange" ? orange.at(io++) : green.at(ig++);
            f->set_position({static_cast<float>(c.x), static_cast<float>(c.y), 0});
        }
        eng->run_physics_steps(1, step);
    }
    engine::GameObject* frog_at(int x, int y) {
        for (auto* f : all_frogs())
            if (f->position().x == x && f->position().y == y) return f;
        return nullptr;
    }
};

// A crowded middle game: all 48 frogs on the board and 16 empty cells spread
// around the island, so the selected frog at (20, 15) has chains in several
// directions.
std::vector<Cell> crowded() {
    std::vector<Cell> cells;
    const std::vector<std::pair<int, int>> empty = {{21, 16}, {22, 17}, {22, 15}, {24, 17}, {24, 15}, {26, 17},
                                                    {22, 19}, {24, 19}, {20, 16}, {21, 17}, {23, 17}, {25, 17},
                                                    {23, 15}, {25, 15}, {20, 20}, {27, 13}};
    for (int y = 13; y <= 20; ++y)
        for (int x = 20; x <= 27; ++x) {
            bool is_empty = false;
            for (auto [ex, ey] : empty) is_empty |= ex == x && ey == y;
            if (is_empty) continue;
            cells.push_back({(x + y) % 2 ? "orange" : "green", x, y});
        }
    return cells;
}

void BM_NeighbourSearchCrowded(benchmark::State& state) {
    Game g;
    g.arrange(crowded());
    auto& fc = g.fc();
    engine::GameObject* frog = g.frog_at(20, 15);
    fc.set_pads_layer(engine::ignore_raycast_layer);
    fc.hit = g.eng->scene().physics().raycast({20, 15}, {0, 0}, 0);
    std::size_t landings = 0;
    for (auto _ : state) {
        fc.clear_landing_lists();
        fc.mainfunction();
        fc.relabel_marked_frogs();
        landings = fc.left_availble_jump_space.size() + fc.right_availble_jump_space.size() +
                   fc.up_availble_jump_space.size() + fc.down_availble_jump_space.size();
        benchmark::DoNotOptimize(landings);
    }
    state.counters["landings"] = static_cast<double>(landings);
    if (fc.hit.object != frog) state.SkipWithError("the pointer test did not find the frog");
}
BENCHMARK(BM_NeighbourSearchCrowded);

// Lays out a two-capture jump sequence and launches it.
void launch_jump(Game& g) {
    g.arrange({{"orange", 20, 15}, {"green", 21, 15}, {"green", 22, 16}, {"green", 21, 17}, {"green", 27, 20}});
    FrogController::move = 3;
    auto& fc = g.fc();
    auto& sc = g.eng->scene();
    fc.selectedObject = g.frog_at(20, 15);
    fc.temp_gO_pos = fc.selectedObject->position();
    fc.hit = sc.physics().raycast({20, 15}, {0, 0}, 0);
    fc.set_pads_layer(engine::ignore_raycast_layer);
    fc.mainfunction();
    fc.relabel_marked_frogs();
    fc.set_pads_layer(engine::default_layer);
    for (auto [x, y] : {std::pair{22, 15}, std::pair{22, 17}, std::pair{20, 17}}) {
        fc.hit = sc.physics().raycast({static_cast<float>(x), static_cast<float>(y)}, {0, 0}, 0);
        fc.handle_pad_click(*fc.hit.object);
    }
    fc.On_Go_ButtonClickP1();
}

void BM_PhysicsStepDuringJumpSequence(benchmark::State& state) {
    auto g = std::make_unique<Game>();
    launch_jump(*g);
    if (!g->fc().isFrogJumping) {
        state.SkipWithError("the jump sequence did not start");
        return;
    }
    for (auto _ : state) {
        g->eng->run_physics_steps(1, step);
        if (!g->fc().isFrogJumping) {
            state.PauseTiming();
            g = std::make_unique<Game>();
            launch_jump(*g);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PhysicsStepDuringJumpSequence);

// One 60 Hz frame of the same-device board at rest: the turn clock runs, frogs
// idle, nothing is selected.
void BM_FrameAtRest(benchmark::State& state) {
    Game g;
    g.eng->run_frames(120, frame);  // past the first frames' set-up
    const auto before = g_allocations.load();
    std::uint64_t frames = 0;
    for (auto _ : state) {
        g.eng->run_frame(frame);
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_FrameAtRest);

// One 60 Hz frame while a two-capture jump sequence runs (the jumps, the captured
// frogs drowning, the turn passing); a new sequence is laid out when one ends.
void BM_FrameDuringJumpSequence(benchmark::State& state) {
    auto g = std::make_unique<Game>();
    launch_jump(*g);
    std::uint64_t frames = 0, allocations = 0;
    for (auto _ : state) {
        const auto before = g_allocations.load();
        g->eng->run_frame(frame);
        allocations += g_allocations.load() - before;
        ++frames;
        if (!g->fc().isFrogJumping) {
            state.PauseTiming();
            g = std::make_unique<Game>();
            launch_jump(*g);
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
}
BENCHMARK(BM_FrameDuringJumpSequence);

}  // namespace

BENCHMARK_MAIN();
