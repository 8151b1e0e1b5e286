#pragma once
// What the three victory components share: the island's frog count through its
// trigger area, the coin-toss animation and texts, the game's elapsed time, the
// per-frame game-end test and the time text of the victory panel. Each twin
// derives from it with its own class-level fields (reached through a
// gameplay::VictoryClassFields view) and adds what its way of playing does differently.
#include <optional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/events.h"

namespace engine {
class AudioSource;
class GameObject;
class UiImage;
class UiText;
}  // namespace engine

namespace gameplay {

struct VictoryClassFields {
    int& coin_toss_val;
    std::string& player1;
    std::string& player2;
    int& orange_inside_island;
    int& green_inside_island;
};

}  // namespace gameplay

class VictoryDecisionMakerBase : public engine::Component {
public:
    explicit VictoryDecisionMakerBase(gameplay::VictoryClassFields class_fields) : vcls(class_fields) {}

    // --- toss (set by the scene)
    engine::GameObject* Toss_pannel = nullptr;
    engine::GameObject* Cointoss = nullptr;
    engine::UiImage *CoinFrogSide = nullptr, *CoinStarSide = nullptr;
    std::vector<engine::GameObject*> TossPannelComponents;
    engine::UiText *Tosswinnertext = nullptr, *Orangeholder = nullptr, *Greenholder = nullptr;
    engine::UiImage *orangeFrogP1 = nullptr, *greenFrogP1 = nullptr, *orangeFrogP2 = nullptr, *greenFrogP2 = nullptr;
    engine::AudioSource *BackgroundAud = nullptr, *coinTossAud = nullptr, *GameWonAud = nullptr;

    // --- game
    bool startgame = false;
    bool timerOn = false;
    float time = 0, minutes = 0, seconds = 0;
    engine::UiText *vic_text = nullptr, *movetextVal = nullptr, *badgestextVal = nullptr, *starsTextVal = nullptr,
                   *timerText = nullptr;
    engine::GameObject* vic_panel = nullptr;

    gameplay::VictoryClassFields vcls;

    // Island counting through the trigger area.
    void on_trigger_enter(engine::BoxCollider& other) override;
    void on_trigger_exit(engine::BoxCollider& other) override;

    // The coin animation ending on `CoinValue`.
    engine::Routine StopCoinToss(engine::UiImage* CoinValue);
    // Shows the logos of toss value 1 (orange for player 1) or 2, and the toss panel texts.
    void show_logos(int coin);
    void set_toss_texts(const std::string& winner, const std::string& orange_holder, const std::string& green_holder);

    // The victory half of resuming a saved game (the routine `LoadValues` of each
    // twin, 0.1 s after start): the island counts, colours and toss the
    // controller twin read from its file, the logos, the twin's colour-assigned
    // notification, and the island contest again when the counts add up to more than 1.
    template <class Controller, class ColourAssigned>
    void restore_saved_victory_state(ColourAssigned& colour_assigned) {
        vcls.orange_inside_island = Controller::orgVicVal;
        vcls.green_inside_island = Controller::grnVicVal;
        vcls.player1 = Controller::plyr1;
        vcls.player2 = Controller::plyr2;
        vcls.coin_toss_val = Controller::coinTossVal;
        if (vcls.coin_toss_val == 1 || vcls.coin_toss_val == 2) show_logos(vcls.coin_toss_val);
        colour_assigned.raise();
        if (vcls.orange_inside_island + vcls.green_inside_island > 1) startgame = true;
    }

    // Adds this frame to the elapsed time (when it runs).
    void advance_elapsed_time(float dt);
    // The colour that has lost, tested once: orange first, so when both counts
    // fell below 1 the holder of green wins. Clears `startgame` when it decides.
    std::optional<std::string> island_loser();
    // "{0:00} : {1:00}" of the whole minutes and the whole remaining seconds.
    static std::string time_text(float elapsed_seconds);

    bool sound_on(int fallback) const;

    // Hands the game's end to result recording, once per game: winner W, loser L,
    // the winner colour's move count M, and the texts recording fills in.
    void hand_over_result(int W, int L, int M, const std::string& winner_colour);
};
