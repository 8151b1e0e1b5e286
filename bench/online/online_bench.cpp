// Cost of the game messages: one built and read back, a whole position
// broadcast (24 orange then 24 green texts) read by the receiver, and the same
// broadcast applied to the board of a running online game.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "core/game_constants.h"
#include "online/frog_controller_mul.h"
#include "online/game_messages.h"
#include "online/listener.h"
#include "online/room_management.h"
#include "online/victory_decision_maker_mul.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"
#include "scenes/register_all_scenes.h"

namespace {

void BM_SlideMessageBuiltAndRead(benchmark::State& state) {
    int move = 3;
    for (auto _ : state) {
        const std::string text = online::slide_started_message({21, 18, 0}, "moveright", move);
        auto chat = online::read_chat(text, true);
        benchmark::DoNotOptimize(chat);
        move = move == 400 ? 3 : move + 1;
    }
}
BENCHMARK(BM_SlideMessageBuiltAndRead);

void BM_PositionBroadcastRead(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 24; ++i) {
        texts.push_back(online::orange_frog_position_message(
            {20.0f + i % 8, 20.0f - i / 8, 0}, 17, i % 5));
    }
    for (int i = 0; i < 24; ++i) {
        texts.push_back(online::green_frog_position_message({20.0f + i % 8, 15.0f - i / 8, 0}, i % 5));
    }
    for (auto _ : state) {
        int placed = 0;
        for (const auto& t : texts) {
            const auto chat = online::read_chat(t, true);
            placed += static_cast<int>(chat->actions.size());
        }
        benchmark::DoNotOptimize(placed);
    }
}
BENCHMARK(BM_PositionBroadcastRead)->Unit(benchmark::kMicrosecond);

// The 48 texts of a broadcast of `fc`'s board, with one frog of each colour
// placed `shift` cells to the right of where it stands.
std::vector<std::string> broadcast_of(FrogController_mul& fc, float shift) {
    std::vector<std::string> texts;
    for (bool orange : {true, false}) {
        int i = 0;
        for (engine::GameObject* f : fc.frogs_of(orange)) {
            engine::Vec3 p = f->position();
            if (i++ == 0) p.x += shift;
            texts.push_back(orange ? online::orange_frog_position_message(p, 7, 1)
                                   : online::green_frog_position_message(p, 2));
        }
    }
    return texts;
}

// The receiver's whole path for each text of a broadcast from the other
// device: the listener reads it, the controller places the frog (and sets the
// counter), and the cancellation of a pending re-synchronisation is started.
void BM_PositionBroadcastApplied(benchmark::State& state) {
    // No room service here: the scene says so once per run, which is not news.
    spdlog::set_level(spdlog::level::off);
    engine::EngineOptions o;
    o.seed = 1;
    engine::Engine eng(o);
    scenes::register_all_scenes(eng);
    eng.prefs().set_text(PrefKeys::Player1, "ann");
    eng.prefs().set_text(PrefKeys::Player2, "bob");
    eng.load_scene(SceneNames::Online);
    engine::ActiveEngine active(eng);
    auto* camera = eng.scene().find("Main Camera");
    auto& fc = *camera->get_component<FrogController_mul>();
    auto& rm = *camera->get_component<RoomManagement>();
    // The game on, as the ready routine and the toss leave it, on the green side.
    VictoryDecisionMaker_mul::player1 = std::string("green");
    VictoryDecisionMaker_mul::player2 = std::string("orange");
    fc.set_enabled(true);
    eng.run_frame(20'000);
    const std::vector<std::string> broadcasts[2] = {broadcast_of(fc, 0), broadcast_of(fc, 0.5f)};
    const float x0 = fc.frogs_of(true)[0]->position().x;
    int which = 0;
    for (auto _ : state) {
        for (const std::string& text : broadcasts[which]) rm.listen->on_chat_received("bob", text);
        which ^= 1;
        state.PauseTiming();
        // The cancellations wait 5 s of game time; none is left over for the next round.
        fc.stop_routine("CancelSyncProcess");
        state.ResumeTiming();
    }
    // The last broadcast applied moved the first orange frog (or put it back).
    const float expected = x0 + (which == 0 ? 0.5f : 0.0f);
    if (fc.Frog_index != 0 || fc.frogs_of(true)[0]->position().x != expected)
        state.SkipWithError("the broadcast was not applied");
}
BENCHMARK(BM_PositionBroadcastApplied)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
