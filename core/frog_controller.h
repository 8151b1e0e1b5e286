#pragma once
// The same-device game controller, on the scene's main camera: two players
// pass one device. Its per-step routine resumes a saved game, keeps the turn
// display and the 60-second clock, reads the pointer, applies the move rules
// and drives the moving frogs; its Go buttons launch jump sequences.
#include <string>

#include "core/controller_class_fields.h"
#include "core/frog_controller_base.h"
#include "core/frog_probe.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

class FrogController : public FrogControllerBase, public gameplay::ControllerStatics<FrogController> {
public:
    FrogController() : FrogControllerBase(class_fields()) {}

    struct Events {
        engine::Event<std::string> OnPlayerTurnTimerEnd;
    };
    // Raised when a turn times out, with the name of the player whose turn begins.
    static inline engine::ClassField<Events, &Events::OnPlayerTurnTimerEnd> OnPlayerTurnTimerEnd;

    void start() override;
    void fixed_update() override;

    void On_Go_ButtonClickP1();
    void On_Go_ButtonClickP2();

    void Save() override;
    void Load();

    std::string player1_colour() const override;
    int coin_toss_value() const override;
    void on_frog_parked() override;

    static void register_class_fields(engine::Engine& e);
    static void reset_class_fields();

private:
    void go_button(bool player1);
};

// The frog probe of the same-device scene, reporting to the FrogController of
// the object named "Main Camera".
class Frog_Raycast : public CameraFrogProbe<FrogController> {};
