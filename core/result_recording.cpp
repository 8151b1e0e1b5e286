/*
 * Keeps game code working whether or not a recorder is installed: calls on the current recorder
 * land in a do-nothing object until a real one takes its place, so a caller needs no null check.
 */
#include "core/result_recording.h"

#include "platform/engine/engine.h"
#include "platform/engine/game_context.h"

namespace results {
namespace {

class NoRecording final : public ResultRecording {
public:
    void FetchRecords(const RecordFetch&) override {}
    void RecordGameEnd(const GameResult&) override {}
};

using Installed = engine::InstalledService<ResultRecording, NoRecording>;

}  // namespace

ResultRecording& ResultRecording::current() { return Installed::current(); }

void ResultRecording::install(std::shared_ptr<ResultRecording> recording) { Installed::install(std::move(recording)); }

void ResultRecording::install(engine::Engine& engine, std::shared_ptr<ResultRecording> recording) {
    Installed::install(engine.context(), std::move(recording));
}

}  // namespace results
