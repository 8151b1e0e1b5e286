// The computer's hot paths: one full search (SelectAiFrog) in a crowded
// middle-game position, and whole games against the scripted human played
// headless (moves per second). Target for the search: under 200 µs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/board.h"
#include "core/game_constants.h"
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
    PlayModeSelectionClassFields::isAutoSave = false;
    register_all_scenes(*eng);
    eng->load_scene(SceneNames::VersusComputer);
    eng->time().set_fixed_delta_time(static_cast<double>(step) / engine::ticks_per_second);
    eng->run_physics_steps(1, step);
    return eng;
}

// A middle game: 40 frogs, both colours on the island, the computer (green)
// with jump chains in several directions.
void BM_SelectAiFrog_Crowded(benchmark::State& state) {
    auto eng = new_game(1, 20'000);
    auto& sc = eng->scene();
    auto* fc = sc.find("Main Camera")->get_component<FrogController_AI>();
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
    std::size_t landings = 0;
    for (auto _ : state) {
        FrogController_AI::IsAIDecidingYet = true;
        benchmark::DoNotOptimize(fc->SelectAiFrog());
        landings = 0;
        for (const auto& [k, v] : fc->frogPathDictionary.entries()) landings += v.myList.size();
    }
    state.counters["frogs_rated"] = static_cast<double>(fc->scoreList.size());
    state.counters["landings_kept"] = static_cast<double>(landings);
}
BENCHMARK(BM_SelectAiFrog_Crowded)->Unit(benchmark::kMicrosecond);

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
}
BENCHMARK(BM_WholeGameHeadless)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
