#pragma once
// How the board's surroundings look from frame to frame, beyond what the rules
// set: the waiting player's clock plate at rest, each player's count of frogs
// left and captured under the name plate, the coin kept on the face it landed
// on once the toss is told, and, under the victory panel, both players' plates
// and Go buttons at rest. It only changes pictures and texts that no rule reads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/ui_widgets.h"

namespace engine {
class Animator;
}

class BoardLook : public engine::Component {
public:
    struct Column {
        engine::Animator* name_animator = nullptr;  // "Playername": 1 while this player is to move
        engine::UiImage* name_plate = nullptr;
        engine::UiImage* clock_plate = nullptr;
        engine::UiText* clock_text = nullptr;       // empty while the clock is not running for this player
        engine::UiText* frogs_text = nullptr;       // "23 frogs left · 1 captured"
        engine::GameObject* frogs_plate = nullptr;  // the dark strip behind it
        engine::UiImage* orange_logo = nullptr;     // which colour the player holds
        engine::UiImage* green_logo = nullptr;
        engine::GameObject* go_button = nullptr;    // the real one (a scene may hide it)
        engine::GameObject* go_at_rest = nullptr;   // a resting Go button laid over the real one
        int frogs_counted = -1;                     // the count frogs_text was last written for
    };
    Column players[2];
    // Each colour's frogs as last looked up (frogs are tagged when the board is
    // built), kept while the scene's objects stay the same.
    struct Frogs {
        std::uint64_t objects_version = ~std::uint64_t{0};
        std::vector<engine::GameObject*> list;
    };
    Frogs orange_frogs, green_frogs;

    engine::GameObject* victory_panel = nullptr;
    // The toss: the coin's two face images, the winner text (shown with the
    // panel's other components once the coin has landed) and the still coin.
    engine::UiImage* coin_frog_side = nullptr;
    engine::UiImage* coin_star_side = nullptr;
    engine::GameObject* toss_winner_text = nullptr;
    engine::UiImage* landed_coin = nullptr;

    // The quit cards say what leaving does to the game, by the saving rules
    // (a scene without a saved game leaves this empty).
    struct QuitCard {
        engine::GameObject* panel = nullptr;
        engine::UiText* text = nullptr;
        int player = 1;
    };
    QuitCard quit_cards[2];
    std::function<bool(int player)> leaving_saves;

    // The busy indicator's spinner turns while it is shown.
    engine::GameObject* busy = nullptr;
    engine::UiImage* busy_spinner = nullptr;

    void update() override;

    static constexpr const char* clock_active = "Graphics/UI/clock_plate";
    static constexpr const char* clock_idle = "Graphics/UI/clock_plate_idle";
    static constexpr const char* plate_dim = "Graphics/UI/nameplate_dim";

private:
    void show_column(Column& c, bool game_over);
    void keep_coin();
    void tell_quit(QuitCard& card);
    std::string landed_face_;
};
