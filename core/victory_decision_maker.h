#pragma once
// The same-device victory component on the island object labelled "frogisland":
// the coin toss, the island contest, the game end with its winner line and the
// victory panel, and the hand-over of the result to result recording.
#include <string>

#include "core/victory_decision_maker_base.h"
#include "platform/engine/events.h"

class VictoryDecisionMaker : public VictoryDecisionMakerBase {
public:
    VictoryDecisionMaker()
        : VictoryDecisionMakerBase({coin_toss_val, player1, player2, orange_inside_island, green_inside_island}) {}

    // --- class-level fields
    static inline int coin_toss_val = 0;      // 1: player 1 won the toss and holds orange; 2: player 2
    static inline std::string player1;        // colour held by player 1
    static inline std::string player2;
    static inline int turn = 0;
    static inline bool player1turn = false;
    static inline bool player1won = false;
    static inline int orange_inside_island = 0;
    static inline int green_inside_island = 0;
    static inline engine::Event<> OnFrogColorAssignedSuccess;

    void start() override;
    void update() override;

    void OnGoButtonClick();
    engine::Routine LoadValues();
    engine::Routine WaitAndLoad();
    void Restart();

    // Declares the end of the game won by player `W` (1 or 2).
    void declare_game_end(int W);

    static void register_class_fields();
    static void reset_class_fields();

private:
    void toss();
    std::string name_of(int player) const;
};
