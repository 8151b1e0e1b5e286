#pragma once
// The versus-computer victory component on the island object labelled
// "frogisland": the toss against the computer, the island contest with the
// computer's and the human's island lists, the game end with its winner line,
// score and sounds, and the score report of a tournament match.
//
// A game also ends when the colour to move has no legal move at all (no slide
// onto an empty pad, no jump): as in draughts, the side that cannot move loses.
// The victory panel then says so under the winner's line ("NoMoveText").
#include <optional>
#include <string>

#include "core/victory_decision_maker_base.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

class FrogController_AI;

class VictoryDecisionMaker_AI : public VictoryDecisionMakerBase {
public:
    struct Values {
        int coin_toss_val = 0;
        std::string player1, player2;
        int turn = 0;
        bool player1turn = false;
        int orange_inside_island = 0, green_inside_island = 0;
        engine::Event<> OnFrogColorInAIModeAssignedSuccess;
    };
    template <auto Member>
    using Field = engine::ClassField<Values, Member>;

    VictoryDecisionMaker_AI()
        : VictoryDecisionMakerBase({coin_toss_val, player1, player2, orange_inside_island, green_inside_island}) {}

    // --- class-level fields (values in the game's context)
    static inline Field<&Values::coin_toss_val> coin_toss_val;  // 1: the human won the toss and holds orange; 2: the computer
    static inline Field<&Values::player1> player1;              // colour held by the human
    static inline Field<&Values::player2> player2;              // colour held by the computer
    static inline Field<&Values::turn> turn;
    static inline Field<&Values::player1turn> player1turn;
    static inline Field<&Values::orange_inside_island> orange_inside_island;
    static inline Field<&Values::green_inside_island> green_inside_island;
    static inline Field<&Values::OnFrogColorInAIModeAssignedSuccess> OnFrogColorInAIModeAssignedSuccess;

    // --- player 1's record (filled by result recording)
    std::string docIDP1 = "id";
    std::string key = "nameAI";

    // --- game end
    bool is_game_finished = false;
    bool hasPlayerWon = false;
    FrogController_AI* frog_controller_ai = nullptr;
    engine::AudioSource* GameLostAud = nullptr;
    engine::GameObject *KudosImage = nullptr, *GreatTryText = nullptr;
    // "<name> has no move left" when the game ended that way; hidden otherwise.
    engine::UiText* NoMoveText = nullptr;
    // The colour that lost for want of a move, empty when the island decided.
    std::string lost_without_move;
    // The score passed to WaitAndLoad at the game end (-1 until then).
    int final_score = -1;

    void start() override;
    void update() override;
    void on_trigger_enter(engine::BoxCollider& other) override;
    void on_trigger_exit(engine::BoxCollider& other) override;

    void OnGoButtonClick();
    engine::Routine LoadValues();
    engine::Routine WaitAndLoad(int score);
    void Restart();

    // 99 - M when the human wins, M + 1 when the computer wins.
    static int score_for(bool player_won, int M);

    static void register_class_fields(engine::Engine& e);
    static void reset_class_fields();

private:
    void toss();
    // The colour to move when it has no legal move, while the board stands still.
    std::optional<std::string> colour_without_a_move() const;
    std::string human_name() const;
    std::string computer_name() const;
};
