#pragma once
// A scripted human for whole games against the computer: it always plays the
// first legal move it finds (jumps before slides, frogs from the top-left,
// directions left, right, up, down), entered through the pointer and the Go
// button as a player would. Used by the soak test and the game benchmark.
#include <cstdlib>
#include <optional>
#include <vector>

#include "ai/frog_controller_ai.h"
#include "ai/victory_decision_maker_ai.h"
#include "core/board.h"
#include "platform/engine/camera.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/ui_widgets.h"

namespace scripted {

struct Cell {
    int x, y;
};

// Who stands where: 0 empty, 'o' orange, 'g' green; frogs parked or sliding off are not on a cell.
struct Board {
    char at[8][8] = {};
    static bool inside(int x, int y) { return board::is_board_cell(x, y); }
    char& cell(int x, int y) { return at[x - board::min_x][y - board::bottom_y]; }
    char get(int x, int y) const { return inside(x, y) ? at[x - board::min_x][y - board::bottom_y] : '#'; }
};

inline Board read_board(engine::Scene& scene) {
    Board b;
    for (auto tag : {"orange", "green"})
        for (auto* f : scene.find_all_with_tag(tag)) {
            const auto p = f->position();
            const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
            if (static_cast<float>(x) == p.x && static_cast<float>(y) == p.y && Board::inside(x, y))
                b.cell(x, y) = tag[0];
        }
    return b;
}

struct Move {
    Cell from, to;
    bool jump;
};

inline constexpr Cell dirs[4] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};  // left, right, up, down

// The first legal move of `colour` at move `move`; `first_dir` is the game's
// first direction (index into dirs, -1 none) for the reversal rule of move 2.
inline std::optional<Move> first_legal_move(const Board& b, char colour, int move, int first_dir) {
    std::optional<Move> slide;
    for (int y = board::top_y; y >= board::bottom_y; --y)
        for (int x = board::min_x; x <= board::max_x; ++x) {
            if (b.get(x, y) != colour) continue;
            for (int d = 0; d < 4; ++d) {
                const Cell v = dirs[d];
                const int nx = x + v.x, ny = y + v.y;
                if (move >= 3 && (b.get(nx, ny) == 'o' || b.get(nx, ny) == 'g') && b.get(nx + v.x, ny + v.y) == 0)
                    return Move{{x, y}, {nx + v.x, ny + v.y}, true};
                if (b.get(nx, ny) != 0 || slide) continue;
                if (move == 2 && first_dir >= 0 && d != (first_dir ^ 1)) continue;
                slide = Move{{x, y}, {nx, ny}, false};
            }
        }
    return slide;
}

// Whether the computer could move at all under its own rules: a jump for some
// frog, or a slide its regions and the island rule allow.
inline bool computer_can_move(const Board& b, char colour, int move) {
    for (int y = board::top_y; y >= board::bottom_y; --y)
        for (int x = board::min_x; x <= board::max_x; ++x) {
            if (b.get(x, y) != colour) continue;
            for (int d = 0; d < 4; ++d) {
                const Cell v = dirs[d];
                const int nx = x + v.x, ny = y + v.y;
                if (move >= 3 && (b.get(nx, ny) == 'o' || b.get(nx, ny) == 'g') && b.get(nx + v.x, ny + v.y) == 0)
                    return true;
                if (b.get(nx, ny) != 0) continue;
                const bool left_cols = x <= 21, right_cols = x >= 26, mid = !left_cols && !right_cols;
                if (left_cols && d != 1) continue;
                if (right_cols && d != 0) continue;
                if (mid && y >= 19 && d != 3) continue;
                if (mid && y <= 14 && d != 2) continue;
                if (board::is_island_cell(x, y) && !board::is_island_cell(nx, ny)) continue;
                return true;
            }
        }
    return false;
}

// Plays whole games through the pointer: a tap selects, a held press picks a
// pad, the Go button launches a jump.
class Player {
public:
    Player(engine::Engine& eng, engine::Ticks frame) : eng_(eng), frame_(frame) {}

    void steps(int n) { eng_.run_physics_steps(n, frame_); }
    void press(int x, int y, int held) {
        engine::Scene& sc = eng_.scene();
        const engine::Vec2 s = sc.main_camera()->world_to_screen(
            {static_cast<float>(x), static_cast<float>(y)}, eng_.screen_size());
        eng_.input().press_primary(s);
        steps(held);
        eng_.input().release_primary();
        steps(1);
    }
    bool click(const char* name) {
        for (const auto& o : eng_.scene().objects())
            if (o->name() == name && o->active_in_hierarchy())
                if (auto* b = o->get_component<engine::UiButton>()) return b->click();
        return false;
    }
    void play(const Move& m) {
        press(m.from.x, m.from.y, 1);
        press(m.to.x, m.to.y, 2);
        if (m.jump) click("On_Go_ButtonClickP1");
    }

private:
    engine::Engine& eng_;
    engine::Ticks frame_;
};

inline int first_direction(const FrogController_AI& fc) {
    if (fc.bool_moveleft) return 0;
    if (fc.bool_moveright) return 1;
    if (fc.bool_moveup) return 2;
    if (fc.bool_movedown) return 3;
    return -1;
}

enum class Outcome { human_won, computer_won, move_cap, human_stuck, computer_stuck, stalled };

struct GameRun {
    Outcome outcome = Outcome::stalled;
    int moves = 0;           // moves made (the move counter less one)
    double game_seconds = 0; // scaled game time the game took
    int longest_computer_turn_steps = 0;
};

// Plays the loaded versus-computer scene to its end. A computer turn that
// lasts `turn_limit` seconds of game time ends the run: as "computer_stuck"
// when it has no move its rules allow, else as "stalled".
inline GameRun play_game(engine::Engine& eng, engine::Ticks frame, int move_cap = 400, double turn_limit = 90) {
    Player p(eng, frame);
    GameRun run;
    const double t0 = eng.time().time();
    // The toss panel's Go button shows once the coin has landed.
    for (int i = 0; i < 2000 && !p.click("OnGoButtonClick"); ++i) p.steps(1);
    auto* cam = eng.scene().find("Main Camera");
    FrogController_AI* fc = cam->get_component<FrogController_AI>();
    VictoryDecisionMaker_AI* vdm = eng.scene().find("frogisland")->get_component<VictoryDecisionMaker_AI>();
    const int steps_limit = static_cast<int>(turn_limit / eng.time().fixed_delta_time());
    int last_move = FrogController_AI::move, steps_in_turn = 0;
    for (;;) {
        if (vdm->is_game_finished) {
            run.outcome = vdm->hasPlayerWon ? Outcome::human_won : Outcome::computer_won;
            break;
        }
        if (FrogController_AI::move > move_cap) {
            run.outcome = Outcome::move_cap;
            break;
        }
        const int move = FrogController_AI::move;
        if (move != last_move) {
            last_move = move;
            steps_in_turn = 0;
        }
        const char human = VictoryDecisionMaker_AI::player1 == "orange" ? 'o' : 'g';
        const std::string_view to_move = move % 2 ? "orange" : "green";
        const bool human_turn = to_move == VictoryDecisionMaker_AI::player1;
        const bool idle = !fc->isFrogJumping && !fc->motion_flag_set();
        if (human_turn && idle) {
            const Board b = read_board(eng.scene());
            const auto m = first_legal_move(b, human, move, first_direction(*fc));
            if (!m) {
                run.outcome = Outcome::human_stuck;
                break;
            }
            p.play(*m);
            // Wait for the move to end (a jump sequence takes a few seconds).
            for (int i = 0; i < steps_limit && FrogController_AI::move == move && !vdm->is_game_finished; ++i) p.steps(1);
            if (FrogController_AI::move == move && !vdm->is_game_finished) {
                run.outcome = Outcome::stalled;  // the human's own move did not go through
                break;
            }
            continue;
        }
        p.steps(1);
        if (!human_turn) {
            ++steps_in_turn;
            run.longest_computer_turn_steps = std::max(run.longest_computer_turn_steps, steps_in_turn);
            if (steps_in_turn >= steps_limit) {
                const char computer = human == 'o' ? 'g' : 'o';
                run.outcome = computer_can_move(read_board(eng.scene()), computer, move) ? Outcome::stalled
                                                                                         : Outcome::computer_stuck;
                break;
            }
        }
    }
    run.moves = FrogController_AI::move - 1;
    run.game_seconds = eng.time().time() - t0;
    return run;
}

}  // namespace scripted
