#include "core/result_recording.h"

namespace {

class NoRecording final : public ResultRecording {
public:
    void FetchRecords(const RecordFetch&) override {}
    void RecordGameEnd(const GameResult&) override {}
};

std::shared_ptr<ResultRecording>& slot() {
    static std::shared_ptr<ResultRecording> installed = std::make_shared<NoRecording>();
    return installed;
}

}  // namespace

ResultRecording& ResultRecording::current() { return *slot(); }

void ResultRecording::install(std::shared_ptr<ResultRecording> recording) {
    slot() = recording ? std::move(recording) : std::make_shared<NoRecording>();
}
