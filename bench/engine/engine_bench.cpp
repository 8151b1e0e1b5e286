// Engine hot paths: a probe ray among a full board's colliders, one physics
// step of a full board with the island area, and empty headless frames.
#include <benchmark/benchmark.h>

#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/physics.h"

namespace {

using namespace engine;

// 64 pads (z 0.1) and 48 frogs (z 0) on an 8x8 grid, plus the island trigger.
void build_board(Scene& s) {
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            const float x = 20.0f + c, y = 20.0f - r;
            GameObject& pad = s.create_object("pad");
            pad.set_position({x, y, 0.1f});
            pad.add_component<BoxCollider>();
            // The middle 4x4 cells get a pad but no frog, which leaves 64 - 16 = 48 frogs.
            const bool island = r >= 2 && r <= 5 && c >= 2 && c <= 5;
            if (!island) {
                GameObject& frog = s.create_object("frog");
                frog.set_tag((r + c) % 2 ? "orange" : "green");
                frog.set_position({x, y, 0});
                frog.add_component<BoxCollider>().size = {0.8f, 0.8f};
            }
        }
    }
    GameObject& island = s.create_object("island");
    // Centred between cells, the 4x4 area spans x 21.5 to 25.5 and y 14.5 to 18.5, exactly the
    // sixteen frogless cells.
    island.set_position({23.5f, 16.5f, 0.2f});
    auto& area = island.add_component<BoxCollider>();
    area.size = {4, 4};
    area.is_trigger = true;
}

// Registers the scene before loading it by name, then runs two frames so that start-up work stays
// out of the timed loops.
struct Board {
    Engine engine{EngineOptions{1, "", Resources::default_root(), {1280, 720}}};
    Board() {
        engine.register_scene("board", build_board);
        engine.load_scene("board");
        engine.run_frames(2, 20'000);
    }
};

void BM_ProbeRay(benchmark::State& state) {
    Board b;
    const Physics2D& physics = b.engine.scene().physics();
    // 64 pads, 48 frogs and the island area make 113; any other count means the ray would be timed
    // against a different board.
    if (physics.collider_count() != 113) state.SkipWithError("board not built");
    float x = 20.45f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(physics.raycast({x, 18}, {1, 0}, 0.3f));
        // Starts step from 20.45 to 26.45 along the row y = 18, then wrap. The first lies just
        // past the frog box ending at 20.4 and reaches the next one at 20.6; starts over the
        // island meet no frog.
        x = x > 26 ? 20.45f : x + 1;
    }
}
BENCHMARK(BM_ProbeRay);

void BM_PhysicsStepFullBoard(benchmark::State& state) {
    Board b;
    for (auto _ : state) b.engine.run_frame(20'000);  // one physics step per frame
}
BENCHMARK(BM_PhysicsStepFullBoard);

void BM_HeadlessFrameEmptyScene(benchmark::State& state) {
    Engine e{EngineOptions{1, "", Resources::default_root(), {1280, 720}}};
    e.register_scene("empty", [](Scene& s) { s.create_object("Main Camera"); });
    e.load_scene("empty");
    for (auto _ : state) e.run_frame(16'667);
    // kIsRate divides the iteration count by the elapsed time, giving frames per second.
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessFrameEmptyScene);

}  // namespace

BENCHMARK_MAIN();
