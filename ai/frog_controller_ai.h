#pragma once
// The versus-computer controller, on the scene's main camera: player 1 is the
// human, the other colour is played by the computer. It runs the shared board
// mechanics (FrogControllerBase) with its own per-step routine and adds the
// computer: the move search and its rating table, the jump path built from the
// chosen frog's landings, and the turn driver that simulates a press on the
// chosen frog and then jumps or slides through the same motion machinery the
// human's moves use.
//
// A computer turn, in short:
//   isUserPlayed seen in the computer's turn  -> "waitToStart" (1.5 s)
//   move 1 / 2: a frog from the ring around the island; later: AiTurn()
//   simulated press in the next physics step  -> mainfunction() reads the
//       four directions (jump, refused, open for a slide), starts "aigo"
//   a jump intent builds the path (CalulationSpaces) and starts "jump";
//   "aigo" 0.5 s later slides when the intent is still a slide.
// Every attempt that finds nothing to play ends in a retry, 1.5 s later; after
// attempts_before_fallback such attempts in one move the next one plays the
// fallback move (ai/fallback_move.h), so the turn cannot hang while a move exists.
#include <string>
#include <utility>
#include <vector>

#include "core/controller_class_fields.h"
#include "core/frog_controller_base.h"
#include "core/frog_probe.h"
#include "core/position.h"
#include "core/victory_decision_maker_base.h"
#include "platform/engine/game_context.h"
#include "platform/engine/math.h"

class VictoryDecisionMaker_AI;

// The path kept for one rated frog.
struct ListWrapper {
    std::vector<engine::Vec3> myList;
};

// Insertion-ordered map from a frog's position to its kept path; the k-th entry
// belongs to the k-th rated frog. Adding under a key already present replaces
// that entry's path in place.
class FrogPathsDictionary {
public:
    void Add(engine::Vec3 key, ListWrapper value);
    const ListWrapper* find(engine::Vec3 key) const;
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    const std::vector<std::pair<engine::Vec3, ListWrapper>>& entries() const { return entries_; }

private:
    std::vector<std::pair<engine::Vec3, ListWrapper>> entries_;
};

class FrogController_AI : public FrogControllerBase, public gameplay::ControllerStatics<FrogController_AI> {
public:
    FrogController_AI() : FrogControllerBase(class_fields()) {}

    VictoryDecisionMaker_AI* victorydecisionmaker_ai = nullptr;

    // --- the computer's view of the board
    std::vector<engine::GameObject*> AI_frogs_List;
    std::vector<engine::GameObject*> AIFrogInsideIsland, PlayerFrogInsideIsland;

    // --- rating state
    int score = 0;
    bool isLandingOnIsland = false;
    std::vector<engine::Vec3> frogpath;
    std::vector<int> scoreList;
    std::vector<bool> boolList;
    std::vector<engine::GameObject*> Ai_AvailbleFrogForKilling_GO;
    FrogPathsDictionary frogPathDictionary;
    std::vector<int> tempScoreList;
    std::vector<engine::GameObject*> AlreadySelectedFrogs;
    int indexOfFrogWithMaxScore = -1;
    std::vector<engine::Vec3> temppathlist;
    bool AllowTojumpOutside = false;
    struct Flags {
        bool IsAIDecidingYet = false;
        bool isUserPlayed = false;
    };
    // True while a search runs; it switches the frog probes into rating mode.
    static inline engine::ClassField<Flags, &Flags::IsAIDecidingYet> IsAIDecidingYet;

    // --- turn driver
    bool is_AI_Turn = false;
    // Starts the computer's turn: set by a human press, and by the toss the computer won.
    static inline engine::ClassField<Flags, &Flags::isUserPlayed> isUserPlayed;
    bool Ai_played_turn = true;
    bool AI_want_jump = false, AI_want_slide = false;
    bool AiDecidedToLeftSlide = false, AiDecidedToRightSlide = false, AiDecidedToUpSlide = false,
         AiDecidedToDownSlide = false;
    bool Ai_NoMoreLeft = false, Ai_NoMoreRight = false, Ai_NoMoreUp = false, Ai_NoMoreDown = false;
    bool AllowToSlideOutside = false;
    std::vector<engine::GameObject*> Ai_frog_list2;

    // --- lifecycle
    void start() override;
    void fixed_update() override;

    // --- move search (rating)
    // The search, its ratings over the rules value of the board.
    engine::GameObject* SelectAiFrog();
    // The same search with the ratings made by probes of the scene (the search
    // the value rating is checked against, and its benchmark's "before").
    engine::GameObject* SelectAiFrogByRays();
    void SelectedAiJumpDecision(engine::GameObject* frog);
    int calculateScore(const engine::RaycastHit& objectHit, engine::Vec3 path);
    bool CalulationSpaces(engine::Vec3 AvailbleSpaceVar);
    static bool CurrentPositionCenterDetectionn(engine::Vec3 SelectedFrog);
    static bool CenterIslandDetection(const engine::GameObject& SelectedLilypad);

    // --- turn driver
    engine::Routine waitToStart();
    void AiTurn();
    engine::Routine aigo();
    // Returns whether it started a retry.
    bool AI_Decision_changer();
    void SelectAiSlideDirection(engine::GameObject* _selectedFrog);
    void mainfunction() override;
    engine::Routine jump();

    // --- Go buttons (player 1 is the human; player 2's button acts in the computer's turn only)
    void On_Go_ButtonClickP1();
    void On_Go_ButtonClickP2();

    // --- saved game
    void Save() override;
    void Load();
    static gameplay::VictoryClassFields victory_class_fields();

    // --- hooks of the shared mechanics
    std::string player1_colour() const override;
    int coin_toss_value() const override;
    bool selection_allowed() const override { return true; }
    bool pad_click_allowed() const override { return true; }
    void warn(const std::string& text) override;
    void play_select_frog_sound() override;
    void on_slide_started() override;
    void on_slide_arrived() override;
    bool slide_may_run(engine::Vec3 direction) const override;
    void turn_display() override;
    void on_neighbour_probed(engine::Vec3 direction, const engine::RaycastHit& neighbour,
                             const engine::RaycastHit* beyond) override;
    engine::Routine Drowing_forg(engine::GameObject* Frog) override;

    // Clears the turn flag and the refusals and tries again 1.5 s later.
    void retry();
    // The refusals that leave the island (see the island rule).
    void island_rule();
    // Whether every direction is refused.
    // Whether the colour to move by the move counter is the computer's.
    bool computer_to_move() const;
    bool all_refused() const { return Ai_NoMoreLeft && Ai_NoMoreRight && Ai_NoMoreUp && Ai_NoMoreDown; }
    // Number of retries started in this scene (for tests and the soak).
    int retries_started = 0;

    // Attempts of one move that may find nothing before the fallback move is played.
    static constexpr int attempts_before_fallback = 4;
    // Fallback moves played in this scene (for tests and the soak).
    int fallback_moves_played = 0;
    // Plays the fallback move now; false when the computer has no legal move.
    bool play_fallback_move();

    static void register_class_fields(engine::Engine& e);
    static void reset_class_fields();

private:
    engine::GameObject* select_ai_frog(bool over_the_value);
    // Sets the selected frog sliding one cell in direction `d` (the motion blocks move it).
    void set_off_slide(engine::Vec3 d);
    // The first move of the game went in direction `d` (the second must reverse it).
    void record_first_move(engine::Vec3 d);
    // Rates one frog over the board value and appends it to the rating lists, as SelectedAiJumpDecision does.
    void rate_over(const rules::Position& board, engine::GameObject* frog);
    // A 0.1-long ray to the right from a frog's centre: it reports the frog.
    engine::RaycastHit ray_at(engine::GameObject& frog) const;
    // The pointer test: the frog at a world point before the pad under it.
    engine::RaycastHit pointer_pick(engine::Vec2 world) const;
    void opening_pick();
    engine::Routine slide_off_ai(engine::GameObject* Frog, int variant);
    bool& decided(engine::Vec3 d);
    bool& refused(engine::Vec3 d);
    // "neworange" -> "orange", "newgreen" -> "green" on every frog.
    void take_back_marks();
    bool probed_in_press_ = false;
    // Attempts begun for the move counter value attempts_move_.
    int attempts_move_ = 0, attempts_in_move_ = 0;
    std::vector<engine::GameObject*> every_frog_;  // all 48 frogs, from the layout
};

// The frog probe of the versus-computer scene, reporting to the FrogController_AI
// of the object named "Main Camera". While a search runs, a chain step rates
// every jump it finds (calculateScore) and explores depth-first.
class Frog_Raycast_AI : public FrogProbe {
public:
    FrogController_AI* fc = nullptr;
    FrogControllerBase* controller() override;
    void start() override;

    void rayforleft(engine::Vec3 pos);
    void rayforright(engine::Vec3 pos);
    void rayforup(engine::Vec3 pos);
    void rayfordown(engine::Vec3 pos);

private:
    FrogController_AI* ai();
    // One chain step in rating mode from `pos`, probing `dirs` in order.
    void rate_from(engine::Vec3 pos, std::initializer_list<engine::Vec3> dirs);
};
