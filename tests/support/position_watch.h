#pragma once
// Watches a board scene move by move and checks it against the rules value:
// at every rest after a move, the position read from the scene must equal the
// position `rules::apply` predicts for the move the scene played, and that
// move must be one of `rules::legal_moves` of the position before it.
//
// The move played is read from the scene: the frog whose cell changed, and for
// a jump the pads of the path the controller launched (seen while it hops).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/frog_controller_base.h"
#include "core/position.h"
#include "core/scene_position.h"
#include "core/victory_decision_maker_base.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

class PositionWatch {
public:
    // `uncounted`: the colour whose slides the scene does not count; `declared`:
    // the winner the scene's victory component has declared by the island, if any.
    using Declared = std::function<std::optional<rules::Colour>()>;
    PositionWatch(FrogControllerBase& fc, VictoryDecisionMakerBase& vdm, Declared declared,
                  rules::Colour uncounted = rules::Colour::none)
        : fc_(fc), vdm_(vdm), declared_(std::move(declared)), uncounted_(uncounted) {}

    // Call after every physics step or frame.
    void observe() {
        if (stopped_) return;
        const bool moving = fc_.isFrogJumping || fc_.motion_flag_set();
        if (moving) {
            if (!fc_.Selected_lilypad.empty()) {
                path_.clear();
                for (const engine::GameObject* pad : fc_.Selected_lilypad)
                    if (auto c = rules::cell_of(*pad)) path_.push_back(*c);
            }
            return;
        }
        std::optional<rules::Position> now = rules::position_of(fc_, vdm_);
        if (!now) return;
        // Not before the board is laid out: 24 frogs of each colour, on it or captured.
        int frogs = now->captured_orange + now->captured_green;
        for (rules::Colour c : now->cells) frogs += c != rules::Colour::none;
        if (frogs != 48) return;
        now->uncounted_slides = uncounted_;
        if (!before_) {
            remember(*now);
            return;
        }
        if (now->move == before_->move && now->cells == before_->cells) return;
        check(*now);
        remember(*now);
    }

    // Stops watching (a game end with its own way of deciding, the test's own arranging).
    void stop() { stopped_ = true; }
    int moves_checked() const { return moves_checked_; }
    int jumps_checked() const { return jumps_checked_; }
    int captures_checked() const { return captures_checked_; }
    // The position the rules predicted after the last move checked.
    const std::optional<rules::Position>& last_predicted() const { return predicted_; }

private:
    void remember(const rules::Position& p) {
        before_ = p;
        cells_.clear();
        for (auto tag : {"orange", "green"})
            for (engine::GameObject* f : fc_.scene().find_all_with_tag(tag))
                if (auto c = rules::cell_of(*f)) cells_[f] = *c;
        path_.clear();
    }

    static std::string show(const rules::Position& p) {
        std::ostringstream o;
        for (int y = rules::top_y; y >= rules::bottom_y; --y) {
            for (int x = rules::min_x; x <= rules::max_x; ++x) {
                const rules::Colour c = p.at({x, y});
                o << (c == rules::Colour::orange ? 'O' : c == rules::Colour::green ? 'G' : '.');
            }
            o << '\n';
        }
        o << "move " << p.move << " counts " << p.moves_orange << "/" << p.moves_green << " captured "
          << p.captured_orange << "/" << p.captured_green << " island " << p.island_orange << "/" << p.island_green
          << " contest " << p.contest << " first " << (p.first_direction ? static_cast<int>(*p.first_direction) : -1);
        return o.str();
    }

    void check(const rules::Position& now) {
        const rules::Position& was = *before_;
        // The frog that changed cells and still stands on the board.
        std::optional<rules::Move> played;
        for (const auto& [frog, from] : cells_) {
            const std::optional<rules::Cell> at = rules::cell_of(*frog);
            if (!at || *at == from) continue;  // parked, or where it was
            const rules::Cell to = *at;
            rules::Move m{from, rules::Direction::left, {}};
            const int dx = to.x - from.x, dy = to.y - from.y;
            if (std::abs(dx) + std::abs(dy) == 1) {
                m.slide = dx < 0 ? rules::Direction::left : dx > 0 ? rules::Direction::right
                          : dy > 0 ? rules::Direction::up : rules::Direction::down;
            } else {
                m.hops = path_;
            }
            played = m;
        }
        rules::Position predicted;
        if (!played) {
            predicted = rules::time_up(was);
        } else {
            const std::vector<rules::Move> legal = rules::legal_moves(was);
            EXPECT_NE(std::find(legal.begin(), legal.end(), *played), legal.end())
                << "a move the rules do not allow, at move " << was.move << " from (" << played->frog.x << ", "
                << played->frog.y << ") with " << played->hops.size() << " hops\n"
                << show(was);
            predicted = rules::apply(was, *played);
            jumps_checked_ += played->is_jump();
            captures_checked_ += (predicted.captured_orange + predicted.captured_green) -
                                 (was.captured_orange + was.captured_green);
        }
        ++moves_checked_;
        predicted_ = predicted;
        // The scene clears its contest once it has declared the game end.
        rules::Position compared = now;
        compared.contest = predicted.winner ? predicted.contest : now.contest;
        compared.winner = declared_();
        EXPECT_EQ(compared, predicted) << "after move " << was.move << "\nbefore:\n" << show(was) << "\nscene:\n"
                                       << show(now) << "\npredicted:\n" << show(predicted);
        if (compared != predicted) stopped_ = true;  // one report per game is enough
        if (predicted.winner) stopped_ = true;
    }

    FrogControllerBase& fc_;
    VictoryDecisionMakerBase& vdm_;
    Declared declared_;
    rules::Colour uncounted_;
    std::optional<rules::Position> before_, predicted_;
    std::map<engine::GameObject*, rules::Cell> cells_;
    std::vector<rules::Cell> path_;
    bool stopped_ = false;
    int moves_checked_ = 0, jumps_checked_ = 0, captures_checked_ = 0;
};
