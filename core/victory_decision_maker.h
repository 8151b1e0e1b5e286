#pragma once
// The same-device victory component on the island object labelled "frogisland":
// the coin toss, the island contest, the game end with its winner line and the
// victory panel, and the hand-over of the result to result recording.
#include <string>

#include "core/victory_decision_maker_base.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

class VictoryDecisionMaker : public VictoryDecisionMakerBase {
public:
    struct Values {
        int coin_toss_val = 0;
        std::string player1, player2;
        int turn = 0;
        bool player1turn = false, player1won = false;
        int orange_inside_island = 0, green_inside_island = 0;
        engine::Event<> OnFrogColorAssignedSuccess;
    };
    template <auto Member>
    using Field = engine::ClassField<Values, Member>;

    VictoryDecisionMaker()
        : VictoryDecisionMakerBase({coin_toss_val, player1, player2, orange_inside_island, green_inside_island}) {}

    // --- class-level fields (values in the game's context)
    static inline Field<&Values::coin_toss_val> coin_toss_val;  // 1: player 1 won the toss and holds orange; 2: player 2
    static inline Field<&Values::player1> player1;              // colour held by player 1
    static inline Field<&Values::player2> player2;
    static inline Field<&Values::turn> turn;
    static inline Field<&Values::player1turn> player1turn;
    static inline Field<&Values::player1won> player1won;
    static inline Field<&Values::orange_inside_island> orange_inside_island;
    static inline Field<&Values::green_inside_island> green_inside_island;
    static inline Field<&Values::OnFrogColorAssignedSuccess> OnFrogColorAssignedSuccess;

    void start() override;
    void update() override;

    void OnGoButtonClick();
    engine::Routine LoadValues();
    engine::Routine WaitAndLoad();
    void Restart();

    // Declares the end of the game won by player `W` (1 or 2).
    void declare_game_end(int W);

    static void register_class_fields(engine::Engine& e);
    static void reset_class_fields();

private:
    void toss();
    std::string name_of(int player) const;
};
