#include "ai/tournament_score_report.h"

#include <spdlog/spdlog.h>

namespace {

class LogOnly final : public TournamentScoreReport {
public:
    void ReportFinalScore(int score) override { spdlog::info("tournament final score {} (no receiver)", score); }
};

std::shared_ptr<TournamentScoreReport>& installed() {
    static std::shared_ptr<TournamentScoreReport> r;
    return r;
}

}  // namespace

TournamentScoreReport& TournamentScoreReport::current() {
    static LogOnly fallback;
    auto& r = installed();
    return r ? *r : static_cast<TournamentScoreReport&>(fallback);
}

void TournamentScoreReport::install(std::shared_ptr<TournamentScoreReport> report) { installed() = std::move(report); }
