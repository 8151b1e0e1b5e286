// The computer's hot paths: one full search (SelectAiFrog) in a crowded
// middle-game position, over the rules value and (before) over the scene's
// probes; the rules value itself (legal moves, a two-capture apply, reading it
// from the scene); and whole games against the scripted human played headless
// (moves per second). Target for the search: under 200 µs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/board.h"
#include "core/game_constants.h"
#include "core/position.h"
#include "core/scene_position.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "scenes/register_all_scenes.h"
#include "tests/ai/scripted_human.h"

namespace {

std::unique_ptr<engine::Engine> new_game(std::uint64_t seed, engine::Ticks step) {
    engine::EngineOptions o;
    o.seed = seed;
    auto eng = std::make_unique<engine::Engine>(o);  // a new game: its class-level fields start afresh
    menu::PlayModeSelectionClassFields::isAutoSave = false;
    scenes::register_all_scenes(*eng);
    eng->load_scene(SceneNames::VersusComputer);
    eng->time().set_fixed_delta_time(static_cast<double>(step) / engine::ticks_per_second);
    eng->run_physics_steps(1, step);
    return eng;
}

// A middle game: 40 frogs, both colours on the island, the computer (green)
// with jump chains in several directions.
struct Crowded {
    std::unique_ptr<engine::Engine> eng = new_game(1, 20'000);
    FrogController_AI* fc = nullptr;

    Crowded() {
        auto& sc = eng->scene();
        fc = sc.find("Main Camera")->get_component<FrogController_AI>();
        sc.find("TossPanel")->set_active(false);
        VictoryDecisionMaker_AI::coin_toss_val = 1;
        VictoryDecisionMaker_AI::player1 = "orange";
        VictoryDecisionMaker_AI::player2 = "green";
        // From the start position, empty eight outer cells and fill the island's
        // checkerboard with frogs moved there, so chains cross the island.
        std::vector<engine::GameObject*> all;
        for (auto tag : {"orange", "green"})
            for (auto* f : sc.find_all_with_tag(tag)) all.push_back(f);
        const int moved_from[][2] = {{21, 16}, {21, 15}, {26, 17}, {26, 16}, {23, 19}, {24, 19}, {22, 14}, {25, 14}};
        const int moved_to[][2] = {{22, 16}, {23, 15}, {25, 17}, {24, 16}, {23, 18}, {24, 17}, {22, 15}, {25, 15}};
        for (int i = 0; i < 8; ++i)
            for (auto* f : all)
                if (f->position().x == moved_from[i][0] && f->position().y == moved_from[i][1]) {
                    f->set_position({static_cast<float>(moved_to[i][0]), static_cast<float>(moved_to[i][1]), 0});
                    break;
                }
        // Eight frogs out of the game.
        int parked = 0;
        for (auto* f : all) {
            const auto p = f->position();
            if (parked < 8 && (p.y == 13 || p.y == 20) && (p.x == 20 || p.x == 27 || p.x == 22 || p.x == 25)) {
                f->set_position(board::parking_point);
                ++parked;
            }
        }
        eng->run_physics_steps(1, 20'000);
        fc->AI_frogs_List.clear();
        for (auto* f : sc.find_all_with_tag("green"))
            if (f->position().x != 40) fc->AI_frogs_List.push_back(f);
        FrogController_AI::move = 24;
        fc->set_pads_layer(engine::ignore_raycast_layer);
    }
};

void search(benchmark::State& state, bool over_the_value) {
    Crowded c;
    std::size_t landings = 0;
    for (auto _ : state) {
        FrogController_AI::IsAIDecidingYet = true;
        benchmark::DoNotOptimize(over_the_value ? c.fc->SelectAiFrog() : c.fc->SelectAiFrogByRays());
        landings = 0;
        for (const auto& [k, v] : c.fc->frogPathDictionary.entries()) landings += v.myList.size();
    }
    state.counters["frogs_rated"] = static_cast<double>(c.fc->scoreList.size());
    state.counters["landings_kept"] = static_cast<double>(landings);
}
void BM_SelectAiFrog_Crowded(benchmark::State& state) { search(state, true); }
void BM_SelectAiFrogByRays_Crowded(benchmark::State& state) { search(state, false); }
BENCHMARK(BM_SelectAiFrog_Crowded)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectAiFrogByRays_Crowded)->Unit(benchmark::kMicrosecond);

// The rules value: every legal move of the opening and of the crowded middle
// game (green to move), one apply of a two-capture jump, reading the value from the scene.
void BM_LegalMoves_Opening(benchmark::State& state) {
    const rules::Position p = rules::Position::opening();
    std::size_t n = 0;
    for (auto _ : state) {
        const auto moves = rules::legal_moves(p);
        n = moves.size();
        benchmark::DoNotOptimize(moves.data());
    }
    state.counters["moves"] = static_cast<double>(n);
}
BENCHMARK(BM_LegalMoves_Opening)->Unit(benchmark::kMicrosecond);

void BM_LegalMoves_Crowded(benchmark::State& state) {
    Crowded c;
    rules::Position p = *rules::position_of(*c.fc);
    std::size_t n = 0, jumps = 0;
    for (auto _ : state) {
        const auto moves = rules::legal_moves(p);
        n = moves.size();
        benchmark::DoNotOptimize(moves.data());
    }
    for (const auto& m : rules::legal_moves(p)) jumps += m.is_jump();
    state.counters["moves"] = static_cast<double>(n);
    state.counters["jumps"] = static_cast<double>(jumps);
}
BENCHMARK(BM_LegalMoves_Crowded)->Unit(benchmark::kMicrosecond);

void BM_Apply_TwoCaptureJump(benchmark::State& state) {
    rules::Position p;
    p.move = 7;
    p.set({22, 16}, rules::Colour::orange);
    p.set({23, 16}, rules::Colour::green);
    p.set({24, 17}, rules::Colour::green);
    p.set({26, 13}, rules::Colour::orange);
    p.set({27, 13}, rules::Colour::green);
    p.island_orange = 1;
    p.island_green = 2;
    p.contest = true;
    const rules::Move m{{22, 16}, rules::Direction::left, {{24, 16}, {24, 18}}};
    for (auto _ : state) benchmark::DoNotOptimize(rules::apply(p, m));
    state.counters["captured"] = static_cast<double>(rules::apply(p, m).captured_green);
}
BENCHMARK(BM_Apply_TwoCaptureJump)->Unit(benchmark::kNanosecond);

void BM_PositionOfScene_Crowded(benchmark::State& state) {
    Crowded c;
    for (auto _ : state) benchmark::DoNotOptimize(rules::position_of(*c.fc));
}
BENCHMARK(BM_PositionOfScene_Crowded)->Unit(benchmark::kMicrosecond);

// Whole games from the toss to the victory, with 50 ms physics steps.
void BM_WholeGameHeadless(benchmark::State& state) {
    std::uint64_t seed = 1;
    double moves = 0, game_seconds = 0;
    for (auto _ : state) {
        auto eng = new_game(seed++, 50'000);
        const scripted::GameRun run = scripted::play_game(*eng, 50'000);
        moves += run.moves;
        game_seconds += run.game_seconds;
    }
    state.counters["moves_per_s"] = benchmark::Counter(moves, benchmark::Counter::kIsRate);
    state.counters["moves_per_game"] = benchmark::Counter(moves, benchmark::Counter::kAvgIterations);
    state.counters["game_s_per_game"] = benchmark::Counter(game_seconds, benchmark::Counter::kAvgIterations);
    // Game seconds per wall second: the speed-up over real time (target 5,000×).
    state.counters["x_real_time"] = benchmark::Counter(game_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeGameHeadless)->Unit(benchmark::kMillisecond)->Iterations(20)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
