/*
 * Turns the live scene into a rules::Position value. Frogs are looked up by tag and either placed
 * on a cell through cell_of or counted as captured, then the move counters and first direction are
 * copied from the controller. One frog without a cell makes the whole result nullopt, so a caller
 * gets a full board or nothing. The second position_of builds on the first and adds the island
 * data.
 */
#include "core/scene_position.h"

#include "core/board.h"
#include "core/frog_controller_base.h"
#include "core/victory_decision_maker_base.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"

namespace rules {

std::optional<rules::Cell> cell_of(const engine::GameObject& o) {
    const engine::Vec3 at = o.position();
    const rules::Cell c{static_cast<int>(at.x), static_cast<int>(at.y)};
    // The cast drops the fraction, so comparing back finds it: 2.5 becomes 2, which differs from
    // 2.5, and -0.5 becomes 0, which differs too.
    if (static_cast<float>(c.x) != at.x || static_cast<float>(c.y) != at.y || !rules::on_board(c)) return std::nullopt;
    return c;
}

std::optional<rules::Position> position_of(const FrogControllerBase& fc) {
    rules::Position p;
    const engine::Scene& sc = fc.scene();
    struct Kind {
        std::string_view tag;
        rules::Colour colour;
    };
    // Marked labels only exist inside a search; read them all the same.
    for (const Kind k : {Kind{board::tags::orange, rules::Colour::orange}, Kind{board::tags::neworange, rules::Colour::orange},
                         Kind{board::tags::green, rules::Colour::green}, Kind{board::tags::newgreen, rules::Colour::green}}) {
        for (const engine::GameObject* f : sc.find_all_with_tag(k.tag)) {
            const engine::Vec3 at = f->position();
            // Tested before cell_of, so a captured frog is counted and neither placed on a cell
            // nor taken for one still moving.
            if (at.x == board::parking_point.x && at.y == board::parking_point.y) {
                (k.colour == rules::Colour::orange ? p.captured_orange : p.captured_green) += 1;
                continue;
            }
            const std::optional<rules::Cell> c = cell_of(*f);
            if (!c) return std::nullopt;
            p.set(*c, k.colour);
        }
    }
    p.move = fc.cls.move;
    p.moves_orange = fc.cls.movsOrng;
    p.moves_green = fc.cls.movsGrn;
    // The first flag set wins, in this order; with none set, first_direction keeps its default.
    if (fc.bool_moveleft) p.first_direction = rules::Direction::left;
    else if (fc.bool_moveright) p.first_direction = rules::Direction::right;
    else if (fc.bool_moveup) p.first_direction = rules::Direction::up;
    else if (fc.bool_movedown) p.first_direction = rules::Direction::down;
    return p;
}

std::optional<rules::Position> position_of(const FrogControllerBase& fc, const VictoryDecisionMakerBase& v) {
    std::optional<rules::Position> p = position_of(fc);
    if (!p) return p;
    p->island_orange = v.vcls.orange_inside_island;
    p->island_green = v.vcls.green_inside_island;
    p->contest = v.startgame;
    return p;
}

}  // namespace rules
