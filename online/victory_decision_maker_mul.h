#pragma once
// The online victory component on the island: the colours from the room's
// coin value (the two devices show opposite coin faces for one toss), the
// island contest, the result told from the local player's side, and the loss
// of an opponent who left.
#include <string>

#include "core/victory_decision_maker_base.h"
#include "online/opponent_loss_record.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

namespace engine {
class GameObject;
}

class VictoryDecisionMaker_mul : public VictoryDecisionMakerBase {
public:
    struct Values {
        int coin_toss_val = 0;
        std::string player1, player2;  // local and opponent colour
        std::string OwnerofRoom;
        int orange_inside_island = 0, green_inside_island = 0;
        engine::Event<> OnFrogColorAssignedSuccess;
        engine::Event<> OnGameOver;
    };
    template <auto Member>
    using Field = engine::ClassField<Values, Member>;

    VictoryDecisionMaker_mul()
        : VictoryDecisionMakerBase({coin_toss_val, player1, player2, orange_inside_island, green_inside_island}) {}

    static inline Field<&Values::coin_toss_val> coin_toss_val;
    static inline Field<&Values::player1> player1;
    static inline Field<&Values::player2> player2;
    static inline Field<&Values::OwnerofRoom> OwnerofRoom;
    static inline Field<&Values::orange_inside_island> orange_inside_island;
    static inline Field<&Values::green_inside_island> green_inside_island;
    static inline Field<&Values::OnFrogColorAssignedSuccess> OnFrogColorAssignedSuccess;
    static inline Field<&Values::OnGameOver> OnGameOver;

    bool hasLocalPlayerWon = false;
    std::string tossWinner;
    engine::GameObject *KudosImage = nullptr, *GreatTryText = nullptr;

    void start() override;
    void update() override;

    engine::Routine HideTossPanel();
    engine::Routine WaitAndLoad();
    // The opponent left before the end: their loss goes into their record.
    void onPlayer2Lefft();
    // The room service's voucher for the record of a member who left.
    void departure_voucher(const std::string& departed_user, const std::string& token);

    // "{0:00} : {1:00}" of the minutes and the remaining seconds, each rounded.
    static std::string online_time_text(float elapsed_seconds);

    static void register_class_fields(engine::Engine& e);
    static void reset_class_fields();

private:
    void declare_game_end(const std::string& loser_colour);
    online::OpponentLossRecord opponent_loss_;
};
