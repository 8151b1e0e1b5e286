#pragma once
// The online game controller, on the main camera of the online scene. It plays
// the same board mechanics as the same-device controller, with what online
// play changes: the local player acts only on their own turn and every action
// goes to the other device as a game message; the opponent's actions arrive
// as messages and are replayed through the same move code, after a check that
// they fit this board; a position broadcast repairs boards that drifted apart.
//
// Off until room management's ready routine switches it on.
#include <string>
#include <vector>

#include "core/controller_class_fields.h"
#include "core/frog_controller_base.h"
#include "core/frog_probe.h"
#include "online/game_messages.h"
#include "platform/engine/events.h"
#include "platform/engine/game_context.h"

class FrogController_mul : public FrogControllerBase, public gameplay::ControllerStatics<FrogController_mul> {
public:
    FrogController_mul() : FrogControllerBase(class_fields()) {}

    struct Events {
        engine::Event<std::string> OnPlayerTurnTimerEnd;
    };
    // Raised when a turn times out, with the name of the player whose turn begins.
    static inline engine::ClassField<Events, &Events::OnPlayerTurnTimerEnd> OnPlayerTurnTimerEnd;

    // True while the local player is to move.
    bool isplayer1trun = false;
    // Next frog slot a received position broadcast places (both colours share it).
    int Frog_index = 0;
    // Set once the board is built: a rematch's start does not build it again.
    bool areFrogsAndlilypadsPresent = false;

    void start() override;
    void fixed_update() override;

    void On_Go_ButtonClickP1();
    void On_Go_ButtonClickP2();
    // Both devices report the end of every jump they ran, with their counter,
    // and check the board once the sequence is over.
    void on_hops_done() override;
    void on_jump_over() override { SynchronizeData(); }

    // --- replay of the opponent's actions
    void SelectedObjectGlow(engine::Vec3 pos, const std::string& tag);
    void SelectedLilypadGlow(engine::Vec3 pos);
    void SelectedObjectMovement(engine::Vec3 pos, const std::string& dir);
    void EnemyJumpButtonPressed(const std::string& value);
    void firstmoveval(const std::string& dir);
    void OrangeReceivingFrogsPositions(engine::Vec3 pos, int animation, int moves);
    void GreenReceivingFrogsPositions(engine::Vec3 pos, int animation);
    void Enemymoved(int moveval);

    void replay(const online::OpponentSelectedFrog& a) { SelectedObjectGlow(a.position, a.colour_tag); }
    void replay(const online::OpponentPickedPad& a) { SelectedLilypadGlow(a.position); }
    void replay(const online::OpponentSlide& a) { SelectedObjectMovement(a.position, a.direction); }
    void replay(const online::OpponentJumpPress& a) { EnemyJumpButtonPressed(a.value); }
    void replay(const online::OpponentFirstMove& a) { firstmoveval(a.direction); }
    void replay(const online::OrangeFrogPlaced& a) { OrangeReceivingFrogsPositions(a.position, a.pose, a.move); }
    void replay(const online::GreenFrogPlaced& a) { GreenReceivingFrogsPositions(a.position, a.pose); }
    void replay(const online::OpponentAsksForPositions&) { SendFrogsPositions(); }
    // An action of the opponent as it arrives: replayed at once while this
    // device's game is on, else kept in order until it is (the other device
    // may finish its toss and move first).
    void receive(const online::OpponentAction& action);

    // --- fallback re-synchronisation
    void SynchronizeData();
    engine::Routine SyncData();
    void DataSentCancelSynchronization();
    engine::Routine CancelSyncProcess();
    void SendFrogsPositions();
    // Told by the listener: one of this device's messages went out to the
    // room, or one came back from it. A cancellation of the re-synchronisation
    // counts only once every message sent has come back: one that never does
    // was lost on its way, and only the broadcast repairs the other board.
    void own_message_sent() { ++own_sent_; }
    void own_message_relayed() { ++own_relayed_; }

    // Every frog of one colour in the board's fixed order (the order it was built).
    const std::vector<engine::GameObject*>& frogs_of(bool orange) const { return orange ? orange_frogs_ : green_frogs_; }

    void onQuit() override;

    std::string player1_colour() const override;
    int coin_toss_value() const override;
    void announce(Announcement what, engine::GameObject& object) override;
    void on_slide_arrived() override;
    void turn_display() override;

    static void register_class_fields(engine::Engine& e);
    static void reset_class_fields();

private:
    // The colour the local player holds; empty before the toss.
    std::string local_colour() const;
    std::string opponent_colour() const;
    // The opponent's action does not fit this board: it is not replayed, and the
    // other device is asked for its positions.
    void refuse_replay(const char* what);
    // Whether sliding the opponent's frog at `from` in `dir` is a move the rules allow here.
    bool opponent_slide_fits(engine::Vec3 from, const std::string& dir) const;
    bool opponent_jump_fits() const;
    void place_broadcast_frog(bool orange, engine::Vec3 pos, int animation);

    // The opponent's selection shown on this board goes with their turn when it runs out.
    void drop_opponent_selection();

    // Replays the actions kept while the game was not on yet.
    void replay_kept_actions();
    bool game_on() const;

    std::vector<engine::GameObject*> orange_frogs_, green_frogs_;
    std::vector<online::OpponentAction> kept_;
    bool replaying_ = false;  // a replayed action runs: nothing is sent
    bool positions_requested_ = false;  // a broadcast waits for a frog to land
    long long own_sent_ = 0, own_relayed_ = 0;  // this device's messages, out and back
    bool stale_broadcast_ = false;  // the broadcast being received is older than this board
};

// The frog probe of the online scene, reporting to the FrogController_mul of
// the object named "Main Camera".
class Frog_Raycast_mul : public CameraFrogProbe<FrogController_mul> {};
