// Cost of the game messages: one built and read back, and a whole position
// broadcast (24 orange then 24 green texts) read by the receiver.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "online/game_messages.h"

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

}  // namespace

BENCHMARK_MAIN();
