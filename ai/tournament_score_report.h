#pragma once
// Where a versus-computer game played as an asynchronous tournament match
// reports its final score. The tournament bridge installs its implementation;
// until then a report goes nowhere (it is only written to the log).
#include <memory>

namespace engine {
class Engine;
}

namespace ai {

class TournamentScoreReport {
public:
    virtual ~TournamentScoreReport() = default;
    // Reports `score` as the match's final score to the tournament platform.
    virtual void ReportFinalScore(int score) = 0;

    // The implementation installed in the active game (one that only logs when none is installed).
    static TournamentScoreReport& current();
    // Installs `report` in the active game, or in `engine`'s (null: back to logging only).
    static void install(std::shared_ptr<TournamentScoreReport> report);
    static void install(engine::Engine& engine, std::shared_ptr<TournamentScoreReport> report);
};

}  // namespace ai
