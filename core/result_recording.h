#pragma once
// The hand-over from a victory component to result recording: the players'
// record fetch when a gameplay scene starts and the record update when a game
// ends. The results subsystem installs its implementation; until then nothing
// is recorded.
#include <memory>
#include <string>

namespace engine {
class Engine;
class UiText;
}

namespace results {

struct RecordFetch {
    std::string scene;         // the loaded gameplay scene
    std::string key;           // the record field searched by: "name" or "nameAI"
};

struct GameResult {
    std::string scene;
    int W = 0;                 // winning player: 1 or 2
    int L = 0;                 // the other player
    int M = 0;                 // moves of the winner's colour
    std::string winner_colour; // "orange" or "green"
    engine::UiText* badgestextVal = nullptr;  // texts result recording fills
    engine::UiText* starsTextVal = nullptr;
};

class ResultRecording {
public:
    virtual ~ResultRecording() = default;
    // Once per scene start, after the coin toss has been set up.
    virtual void FetchRecords(const RecordFetch& request) = 0;
    // Once per game, in the frame the winner is decided.
    virtual void RecordGameEnd(const GameResult& result) = 0;

    // The implementation installed in the active game (one that records
    // nothing when none is installed).
    static ResultRecording& current();
    // Installs `recording` in the active game, or in `engine`'s (null: back to recording nothing).
    static void install(std::shared_ptr<ResultRecording> recording);
    static void install(engine::Engine& engine, std::shared_ptr<ResultRecording> recording);
};

}  // namespace results
