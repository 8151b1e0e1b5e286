// The saved game is rewritten on every pointer release while auto-save is on:
// one save builds the 103-entry record from the board, writes it to a
// temporary file, flushes it to disk and renames it over the old file.
// Target on the development machine: a whole save under 1 ms.
//
// The profile folder is made under PADLARK_BENCH_DIR when it is set (put it
// on the device's real disk: a flush to tmpfs costs nothing), else under the
// system's temporary folder.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/canvas_texts.h"
#include "core/frog_controller.h"
#include "core/game_constants.h"
#include "core/game_data.h"
#include "core/save_load_manager.h"
#include "core/victory_decision_maker.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "platform/serial/binary_record_file.h"
#include "scenes/register_all_scenes.h"

namespace {

namespace fs = std::filesystem;
constexpr engine::Ticks step = 20'000;

// A same-device game in progress with a profile folder of its own.
struct Game {
    fs::path dir;
    std::unique_ptr<engine::Engine> eng;

    Game() {
        const char* base = std::getenv("PADLARK_BENCH_DIR");
        dir = fs::path(base ? base : fs::temp_directory_path().string()) /
              ("padlark-savegame-bench-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        engine::EngineOptions o;
        o.seed = 1;
        o.profile_dir = dir.string();
        eng = std::make_unique<engine::Engine>(o);
        scenes::register_all_scenes(*eng);
        eng->prefs().set_text("Player1", "Ann");
        eng->load_scene(SceneNames::SameDevice);
        eng->run_physics_steps(1, step);
        FrogController::move = 9;
        FrogController::secondDircVal = "right";
    }
    ~Game() {
        eng.reset();
        fs::remove_all(dir);
    }
    FrogController& fc() { return *eng->scene().find("Main Camera")->get_component<FrogController>(); }
};

void BM_SaveWholeGame(benchmark::State& state) {
    Game g;
    FrogController& fc = g.fc();
    for (auto _ : state) SaveLoadManager::SavePlayer(fc);
    if (!fs::exists(g.dir / "Ann")) state.SkipWithError("nothing was saved");
}
BENCHMARK(BM_SaveWholeGame)->Unit(benchmark::kMicrosecond);

// The part of a save that is not the disk: the record from the board, encoded.
void BM_BuildAndEncodeRecord(benchmark::State& state) {
    Game g;
    FrogController& fc = g.fc();
    for (auto _ : state) {
        GameData data(fc);
        std::string bytes = serial::encode({std::string(GameData::class_name), data.dataList});
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_BuildAndEncodeRecord)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
