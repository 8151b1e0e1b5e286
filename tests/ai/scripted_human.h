#pragma once
// A scripted human for whole games against the computer, entering its moves
// through the pointer and the Go button as a player would. Two ways to choose:
// the first legal move it finds (jumps before slides, frogs from the top-left,
// directions left, right, up, down), or a legal move drawn from its own seeded
// source, a jump going on along the chain the press showed with even odds at
// each landing. In every other seeded game the drawing human is careful: it
// draws among the moves that keep its island frogs out of the computer's reach
// when there are any, which makes for long games with a crowded island, where
// the computer's own slide rules leave it little to play. Used by the soak
// tests and the game benchmark.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "core/scene_position.h"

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

// The position after a slide or the first hop of a jump (an opponent jumped is captured).
inline rules::Position after_first_hop(rules::Position p, const rules::Move& m) {
    const rules::Colour me = p.to_move();
    p.set(m.frog, rules::Colour::none);
    if (m.is_jump()) {
        const rules::Cell to = m.hops.front();
        const rules::Cell over{(m.frog.x + to.x) / 2, (m.frog.y + to.y) / 2};
        if (p.at(over) != me) p.set(over, rules::Colour::none);
        p.set(to, me);
    } else {
        p.set(m.destination(), me);
    }
    return p;
}

// Whether the colour that just moved in `p` (move counter not yet advanced)
// still has island frogs and none of them lies in reach of a chain of jumps of
// the other side.
inline bool holds_island_safely(const rules::Position& p) {
    const rules::Colour me = p.to_move(), them = rules::opponent(me);
    if (p.island_count(me) == 0) return false;
    for (int y = rules::bottom_y; y <= rules::top_y; ++y)
        for (int x = rules::min_x; x <= rules::max_x; ++x) {
            const rules::Cell start{x, y};
            if (p.at(start) != them) continue;
            // Every cell this frog reaches by jumps (its own start left empty).
            rules::Position q = p;
            q.set(start, rules::Colour::none);
            std::vector<rules::Cell> reach{start};
            for (std::size_t i = 0; i < reach.size(); ++i)
                for (rules::Direction d : rules::all_directions) {
                    const rules::Cell over = rules::step(reach[i], d), to = rules::step(reach[i], d, 2);
                    if (q.at(over) == rules::Colour::none || !q.empty(to)) continue;
                    if (rules::on_island(over) && q.at(over) == me) return false;
                    if (std::find(reach.begin(), reach.end(), to) == reach.end()) reach.push_back(to);
                }
        }
    return true;
}

// Plays whole games through the pointer: a tap selects, a held press picks a
// pad, the Go button launches a jump.
class Player {
public:
    Player(engine::Engine& eng, engine::Ticks frame, std::function<void()> each_step = {})
        : eng_(eng), frame_(frame), each_step_(std::move(each_step)) {}

    void steps(int n) {
        if (!each_step_) {
            eng_.run_physics_steps(n, frame_);
            return;
        }
        for (int i = 0; i < n; ++i) {
            eng_.run_physics_steps(1, frame_);
            each_step_();
        }
    }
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
    // A legal move drawn with `rng`: a slide or a jump; a jump goes on, with even
    // odds at each landing, to a landing the press on the frog showed that is one
    // jump further along. False when there is no legal move.
    bool play_random(const rules::Position& pos, std::mt19937_64& rng, FrogController_AI& fc, bool careful) {
        std::vector<rules::Move> moves = rules::legal_slides(pos);
        for (rules::Move& j : rules::legal_single_jumps(pos)) moves.push_back(std::move(j));
        if (moves.empty()) return false;
        if (careful) {
            // A careful human draws among the moves after which it still holds
            // the island and the computer cannot jump any of its island frogs at once.
            std::vector<rules::Move> keep;
            for (const rules::Move& m : moves)
                if (holds_island_safely(after_first_hop(pos, m))) keep.push_back(m);
            if (!keep.empty()) moves = std::move(keep);
        }
        const rules::Move m = moves[std::uniform_int_distribution<std::size_t>(0, moves.size() - 1)(rng)];
        press(m.frog.x, m.frog.y, 1);
        if (!m.is_jump()) {
            const rules::Cell to = m.destination();
            press(to.x, to.y, 2);
            return true;
        }
        // The landings the search showed for this frog.
        std::vector<rules::Cell> shown;
        for (const auto* list : {&fc.left_availble_jump_space, &fc.right_availble_jump_space,
                                 &fc.up_availble_jump_space, &fc.down_availble_jump_space})
            for (const engine::Vec3& v : *list) shown.push_back({static_cast<int>(v.x), static_cast<int>(v.y)});
        std::vector<rules::Cell> path{m.hops.front()};
        for (;;) {
            std::vector<rules::Cell> next;
            const rules::Cell e = path.back();
            for (rules::Direction d : rules::all_directions) {
                const rules::Cell to = rules::step(e, d, 2);
                const bool known = std::find(shown.begin(), shown.end(), to) != shown.end();
                const bool fresh = std::find(path.begin(), path.end(), to) == path.end();
                if (known && fresh && pos.empty(to) && pos.at(rules::step(e, d)) != rules::Colour::none)
                    next.push_back(to);
            }
            if (next.empty() || std::bernoulli_distribution(0.5)(rng)) break;
            path.push_back(next[std::uniform_int_distribution<std::size_t>(0, next.size() - 1)(rng)]);
        }
        for (const rules::Cell c : path) press(c.x, c.y, 2);
        click("On_Go_ButtonClickP1");
        return true;
    }

private:
    engine::Engine& eng_;
    engine::Ticks frame_;
    std::function<void()> each_step_;
};

inline int first_direction(const FrogController_AI& fc) {
    if (fc.bool_moveleft) return 0;
    if (fc.bool_moveright) return 1;
    if (fc.bool_moveup) return 2;
    if (fc.bool_movedown) return 3;
    return -1;
}

// How a game ended. `stalled`: the computer went `turn_limit` seconds of game
// time without moving while it had a legal move; `unended`: the side to move
// had no legal move and the game was not declared over; `human_blocked`: the
// scripted human's own move did not go through.
enum class Outcome { human_won, computer_won, move_cap, stalled, unended, human_blocked };

// Which move the scripted human plays.
enum class Human { first_legal, random_legal };

struct GameRun {
    Outcome outcome = Outcome::stalled;
    int moves = 0;            // moves made (the move counter less one)
    double game_seconds = 0;  // scaled game time the game took
    double longest_computer_turn = 0;  // game seconds, from the human's move to the computer's
    bool no_move_end = false;          // decided by a side left without a legal move
};

struct GameOptions {
    Human human = Human::first_legal;
    std::uint64_t human_seed = 1;  // the drawing human's own source
    int move_cap = 400;
    double turn_limit = 30;  // seconds of game time
    std::function<void()> each_step;  // called after every physics step
};

// Plays the loaded versus-computer scene to its end.
inline GameRun play_game(engine::Engine& eng, engine::Ticks frame, const GameOptions& options = {}) {
    const Human human_kind = options.human;
    const std::uint64_t human_seed = options.human_seed;
    const int move_cap = options.move_cap;
    const double turn_limit = options.turn_limit;
    Player p(eng, frame, options.each_step);
    GameRun run;
    std::mt19937_64 rng(human_seed);
    // Every other game the human draws carefully, which makes for long games.
    const bool careful = human_seed % 2 == 0;
    const double t0 = eng.time().time();
    // The toss panel's Go button shows once the coin has landed.
    for (int i = 0; i < 2000 && !p.click("OnGoButtonClick"); ++i) p.steps(1);
    auto* cam = eng.scene().find("Main Camera");
    FrogController_AI* fc = cam->get_component<FrogController_AI>();
    VictoryDecisionMaker_AI* vdm = eng.scene().find("frogisland")->get_component<VictoryDecisionMaker_AI>();
    const double dt = eng.time().fixed_delta_time();
    const int steps_limit = static_cast<int>(turn_limit / dt);
    int last_move = FrogController_AI::move, steps_in_turn = 0;
    for (;;) {
        if (vdm->is_game_finished) {
            run.outcome = vdm->hasPlayerWon ? Outcome::human_won : Outcome::computer_won;
            run.no_move_end = !vdm->lost_without_move.empty();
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
        const std::optional<rules::Position> pos = idle ? rules::position_of(*fc) : std::nullopt;
        if (pos && !rules::has_legal_move(*pos)) {
            // The game end is declared in the next frame at the latest.
            p.steps(2);
            if (!vdm->is_game_finished) {
                run.outcome = Outcome::unended;
                break;
            }
            continue;
        }
        if (human_turn && pos) {
            if (human_kind == Human::random_legal) {
                p.play_random(*pos, rng, *fc, careful);
            } else {
                const Board b = read_board(eng.scene());
                const auto m = first_legal_move(b, human, move, first_direction(*fc));
                if (m) p.play(*m);
            }
            // Wait for the move to end (a jump sequence takes a few seconds).
            for (int i = 0; i < steps_limit && FrogController_AI::move == move && !vdm->is_game_finished; ++i) p.steps(1);
            if (FrogController_AI::move == move && !vdm->is_game_finished) {
                run.outcome = Outcome::human_blocked;
                break;
            }
            continue;
        }
        p.steps(1);
        if (!human_turn) {
            ++steps_in_turn;
            run.longest_computer_turn = std::max(run.longest_computer_turn, steps_in_turn * dt);
            if (steps_in_turn >= steps_limit) {
                run.outcome = Outcome::stalled;
                break;
            }
        }
    }
    run.moves = FrogController_AI::move - 1;
    run.game_seconds = eng.time().time() - t0;
    return run;
}

}  // namespace scripted
