#pragma once
// The board mechanics the three controllers share: layout, the first level of
// the neighbour search, the press rules (selection, jump steps, slides, the
// opening rule), slide starts, hops, the removal of captured frogs, the motion
// of a moving frog in each physics step, the turn display, the turn clock and
// the hand-over.
//
// A controller twin derives from this class and from gameplay::ControllerStatics<Twin>
// (its own class-level fields), composes its per-step routine from the steps
// below and overrides the hooks where its way of playing differs. Everything
// else is written once, here.
//
//   class FrogController_AI : public FrogControllerBase,
//                             public gameplay::ControllerStatics<FrogController_AI> {
//   public:
//       FrogController_AI() : FrogControllerBase(class_fields()) {}
//       void start() override {        // pads first, at z = 0
//           prepare_layout(accounts::LoginClassFields::isSaveLoadYes);
//           lay_out_board(LayoutOrder::pads_then_frogs, 0.0f);
//       }
//       void fixed_update() override;  // its own order of the shared steps
//       void on_slide_started() override;  // no hand-over at the start
//       ...
//   };
#include <string>
#include <string_view>
#include <vector>

#include "core/controller_class_fields.h"
#include "core/turn_rules.h"
#include "platform/engine/component.h"
#include "platform/engine/math.h"
#include "platform/engine/physics.h"
#include "platform/engine/prefab.h"

namespace engine {
class AudioSource;
class GameObject;
class UiButton;
class UiText;
}  // namespace engine

class CanvasTexts;
class FrogProbe;

class FrogControllerBase : public engine::Component {
public:
    // The points at which a controller announces what happened; the online
    // controller transmits them, the others do not.
    enum class Announcement { frog_selected, pad_picked, frog_moved, frog_captured };

    explicit FrogControllerBase(gameplay::ControllerClassFields class_fields) : cls(class_fields) {}

    // --- templates and scene references (set by the scene)
    engine::Prefab green, orange, lilypads;
    engine::GameObject *TossPanel = nullptr, *UserStatsPanel = nullptr, *LeaderboardPanel = nullptr,
                       *QuitPanelP1 = nullptr, *QuitPanelP2 = nullptr, *VictoryPanel = nullptr,
                       *InstructionPanel = nullptr;
    engine::UiButton *player1jump = nullptr, *player2jump = nullptr;
    engine::UiText *player1Timer = nullptr, *player2Timer = nullptr;
    CanvasTexts* canvasTexts = nullptr;

    // --- layout cursor and directions
    float xpos = 20, ypos = 20;
    engine::Vec3 up{0, 1, 0}, down{0, -1, 0}, left{-1, 0, 0}, right{1, 0, 0};

    // --- board references
    std::vector<engine::GameObject*> lilypad_ref;
    std::vector<engine::GameObject*> AllFrogs;

    // --- selection and path
    engine::GameObject* selectedObject = nullptr;
    std::string current_tag = "orange";
    engine::Vec3 temp_gO_pos{};
    std::vector<engine::GameObject*> Selected_lilypad;
    std::string OutFrog_tag;

    // --- search results
    std::vector<engine::Vec3> left_availble_jump_space, right_availble_jump_space, up_availble_jump_space,
        down_availble_jump_space, all_availble_spaces;
    engine::Vec3 avaiJmpPos{};

    // --- ray results
    engine::RaycastHit hit, jmp_hit, hitleft, hitright, hitup, hitdown, localrayhit;

    // --- motion
    bool isFrogJumping = false;
    bool up_slide_go = false, down_slide_go = false, left_slide_go = false, right_slide_go = false;
    bool up_jump_go = false, down_jump_go = false, left_jump_go = false, right_jump_go = false;
    float target_x = 0, target_y = 0;
    bool mouseclick = false;

    // --- opening rule
    bool bool_moveup = false, bool_movedown = false, bool_moveright = false, bool_moveleft = false;

    // --- turn clock
    float targetTime = 60;

    // --- a loaded saved game
    std::vector<std::string> pos;
    std::vector<float> posX, posY;
    std::vector<int> animVal;
    int moveLoaded = 0;

    engine::GameObject* opp_SelectedObject = nullptr;

    // --- sounds
    engine::AudioSource *slideSound = nullptr, *jumpSound = nullptr, *drownSplashSound = nullptr,
                        *selectFrogSound = nullptr, *selectLilyPadSound = nullptr, *backgroundSound = nullptr,
                        *gameWonSound = nullptr, *coinTossSound = nullptr;

    // The class-level fields of the twin this object is.
    gameplay::ControllerClassFields cls;

    // True when both 1-based board indices lie in 3..6.
    static bool isLilypadInsideIsland(int x, int y);

    // --- layout (scene start)
    enum class LayoutOrder { pad_under_each_frog, pads_then_frogs };
    // The layout's first part: sounds, names, canvas, screen, counters.
    void prepare_layout(bool resuming);
    // The rest: the grid, the pad list, the directions, the first pose codes.
    void lay_out_board(LayoutOrder order = LayoutOrder::pad_under_each_frog, float pad_z = 0.1f);

    // --- neighbour search, first level (the hit frog in `hit`)
    virtual void mainfunction();
    void add_landing(engine::Vec3 direction, engine::Vec3 cell);
    void clear_landing_lists();
    // "neworange" -> "orange", "newgreen" -> "green" after a search.
    void relabel_marked_frogs();

    // --- press handling
    bool motion_flag_set() const;
    bool blocking_panel_shown() const;
    void set_pads_layer(int layer);
    // Pointer test at a world point: the first collider there (a frog before its pad).
    engine::RaycastHit pointer_test(engine::Vec2 world) const;
    // The world point under the primary pointer, through the scene's main camera.
    engine::Vec2 pointer_world() const;
    // The press rules for the object in `hit`: colour checks, the search,
    // the selection and a pad click.
    void handle_press();
    void handle_pad_click(engine::GameObject& pad);
    // Jump step test of a pad click; returns whether the pad was picked.
    bool try_pick_jump_step(engine::GameObject& pad);
    // The jump step test both sides use: `to` at most two cells from `from` in a
    // straight line, and a frog of AllFrogs on the cell between them.
    static bool within_hop_reach(engine::Vec3 from, engine::Vec3 to);
    bool frog_between(engine::Vec3 from, engine::Vec3 to) const;
    // Fills AllFrogs with every frog of the board, once (the computer's
    // occupied-cell test reads it only once it has been filled).
    void fill_all_frogs();
    void pick_pad(engine::GameObject& pad);
    void unpick_pad(engine::GameObject& pad);
    // Un-picks every pad of the pending path and empties it.
    void drop_picked_path();
    void apply_opening_rule(engine::Vec3 s, engine::Vec3 p);
    void set_select_anim(engine::GameObject& frog, int value);

    // --- slides
    void moveUp();
    void moveDown();
    void moveLeft();
    void moveRight();

    // --- hops and removal
    void DestroyFuction(engine::Vec3 destination);
    virtual engine::Routine Drowing_forg(engine::GameObject* Frog);
    // The four slide-offs; each parks the frog at the end.
    engine::Routine drowingfrogright(engine::GameObject* Frog);
    engine::Routine drowingfrogDownright(engine::GameObject* Frog);
    engine::Routine drowingfrogleft(engine::GameObject* Frog);
    engine::Routine drowingfrogDownleft(engine::GameObject* Frog);
    engine::Routine SlideAudio();
    engine::Routine JumpAudio();
    // Whether the running jump sequence captured an opponent frog.
    bool captured_in_sequence() const;
    // A player's jump sequence (same device and online; the computer runs its
    // own): the opponent's turn starts at once, the frog hops to each picked pad
    // in turn, the path is used up, a capturing sequence ends with the
    // celebration, and the board takes input again.
    engine::Routine jump();
    // Its pieces: one hop to a picked pad, the motion flags cleared once it has
    // landed, the path and selection dropped after the last hop, and a
    // capture's celebration, which returns false when there is none.
    void hop_to(engine::GameObject& pad);
    void hop_landed();
    void end_of_path();
    bool begin_celebration();
    void end_celebration();
    // The wait between a celebration's two poses, in seconds of game time.
    double celebration_seconds() const;
    void set_pose(engine::GameObject& frog, int code);
    int get_pose(engine::GameObject& frog) const;

    // --- motion blocks of each physics step
    void run_motion_blocks();

    // --- who may act
    // The turn as turn_rules sees it: the counter, a frog on its way, the
    // selection's colour and whether a path is picked.
    turn_rules::TurnView turn_view() const;
    // Whether the holder of `acting_colour` may take `action` now.
    bool may(turn_rules::Action action, std::string_view acting_colour) const;
    // The colour player 1 or player 2 holds; empty before the toss.
    std::string player_colour(bool player1) const;
    // The hand-over of a turn that ran out: the expired player's selection,
    // picked path and landings go with it, so nothing the next player presses
    // can move the expired player's frog.
    void drop_expired_turn();

    // --- turn flow
    // The turn display (colour to move, name highlight, Go buttons, logo events).
    virtual void turn_display();
    // The 60-second clock and the time-up check; returns true when the turn timed out.
    bool turn_clock();
    void timerEnded();
    bool is_player1_turn() const;

    // --- a saved game
    // Moves the frogs to the loaded cells and pose codes (first physics step of a resume).
    void apply_loaded_game();
    // Parses saved entries into the fields; false (and nothing applied) for a short record.
    bool parse_saved_entries(const std::vector<std::string>& entries);

    // Saves the game the way this mode saves (called by the in-game panels too).
    virtual void Save() {}
    // Leaves the game (the online controller disconnects).
    virtual void onQuit() {}

    // --- hooks where the twins differ
    // Colour held by player 1 and the coin value, from the mode's victory component.
    virtual std::string player1_colour() const = 0;
    virtual int coin_toss_value() const = 0;
    // A selection needs more than 0.99 s on the clock, a pad click more than 0.
    virtual bool selection_allowed() const { return targetTime > 0.99f; }
    virtual bool pad_click_allowed() const { return targetTime > 0.0f; }
    virtual void warn(const std::string& text);
    virtual void play_select_frog_sound();
    virtual void announce(Announcement /*what*/, engine::GameObject& /*object*/) {}
    // Called when a slide starts (after its flag is set); same device and online:
    // hand-over and pads out of the rays; versus computer: the colour's move count.
    virtual void on_slide_started();
    // Called when a slide reaches its cell (after the snap).
    virtual void on_slide_arrived() {}
    // Whether the slide of a direction may run in this step.
    virtual bool slide_may_run(engine::Vec3 /*direction*/) const { return true; }
    // Called when a captured frog has been parked (the same-device mode saves).
    virtual void on_frog_parked() {}
    // Called by jump() after the last hop, before the path is used up, and
    // once the sequence is over (online: the end is reported and checked).
    virtual void on_hops_done() {}
    virtual void on_jump_over() {}
    // Called by mainfunction for each direction, in the order left, right, up,
    // down, when its neighbour has been probed: `beyond` is the ray past a
    // jumpable neighbour frog, null when the neighbour is not one (an empty
    // cell, an edge, a marked frog). The computer reads its slide options here.
    virtual void on_neighbour_probed(engine::Vec3 /*direction*/, const engine::RaycastHit& /*neighbour*/,
                                     const engine::RaycastHit* /*beyond*/) {}

    // Panels through which the warning goes.
    engine::GameObject* warning_panel() const;

protected:
    // The frog probe of a frog object.
    FrogProbe* probe_of(engine::GameObject& frog) const;
    engine::Routine slide_off(engine::GameObject* Frog, int variant);
    void start_slide(bool& flag, engine::Vec3 direction);
    void motion_block(bool& flag, engine::Vec3 direction, float speed, bool is_jump);
};
