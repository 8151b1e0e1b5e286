/*
 * Routes a final score to the installed report, or to a log line when there is none. current() and
 * both installs share one InstalledService, the second install naming its engine's context instead
 * of relying on the active game.
 */
#include "ai/tournament_score_report.h"

#include <spdlog/spdlog.h>

#include "platform/engine/engine.h"
#include "platform/engine/game_context.h"

namespace ai {
namespace {

class LogOnly final : public TournamentScoreReport {
public:
    void ReportFinalScore(int score) override { spdlog::info("tournament final score {} (no receiver)", score); }
};

using Installed = engine::InstalledService<TournamentScoreReport, LogOnly>;

}  // namespace

TournamentScoreReport& TournamentScoreReport::current() { return Installed::current(); }

void TournamentScoreReport::install(std::shared_ptr<TournamentScoreReport> report) {
    Installed::install(std::move(report));
}

void TournamentScoreReport::install(engine::Engine& engine, std::shared_ptr<TournamentScoreReport> report) {
    Installed::install(engine.context(), std::move(report));
}

}  // namespace ai
