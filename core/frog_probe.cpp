/*
 * Searches for chains of jumps over neighbouring frogs and keeps each frog in its idle animation.
 * A continuation casts rays from a landing cell, and handle() turns a usable hit into a further
 * landing, reports it to the controller and continues through the jumped frog's own probe. The
 * recursion shares its progress through the frogs' tags: a marked frog is not jumped again until
 * its tag is restored.
 */
#include "core/frog_probe.h"

#include "core/board.h"
#include "core/frog_controller_base.h"
#include "platform/engine/animator.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/random.h"
#include "platform/engine/scene.h"

using engine::Vec3;

namespace board {

engine::RaycastHit probe_ray(engine::Scene& scene, Vec3 origin, Vec3 direction, float length) {
    return scene.physics().raycast(origin.xy(), direction.xy(), length);
}

// Reads the tag at the time of the call, not of the ray, so a frog marked by an earlier branch is
// refused even though its hit was stored before.
bool is_jumpable(const engine::RaycastHit& hit) { return hit && board::is_frog_tag(hit.object->tag()); }

void mark_jumped(engine::GameObject& frog) {
    if (frog.tag() == board::tags::orange) frog.set_tag(std::string(board::tags::neworange));
    else if (frog.tag() == board::tags::green) frog.set_tag(std::string(board::tags::newgreen));
}

}  // namespace board

void FrogProbe::start() {
    up = {0, 1, 0};
    down = {0, -1, 0};
    left = {-1, 0, 0};
    right = {1, 0, 0};
    invoke_repeating("OrangeFrogIdealAnimation", 0.001, 2.0, [this] { OrangeFrogIdealAnimation(); });
}

// Down leaves the switch by break and is served by the last return, so each path yields a field.
engine::RaycastHit& FrogProbe::field_for(Dir d) {
    switch (d) {
        case Dir::left: return hitleft;
        case Dir::right: return hitright;
        case Dir::up: return hitup;
        case Dir::down: break;
    }
    return hitdown;
}

Vec3 FrogProbe::vec(Dir d) const {
    switch (d) {
        case Dir::left: return left;
        case Dir::right: return right;
        case Dir::up: return up;
        case Dir::down: break;
    }
    return down;
}

// Overwrites this probe's stored hit for the direction. A direction that was not cast keeps an
// older hit, so handle() must follow a cast of the same direction.
void FrogProbe::cast_neighbour(Vec3 from, Dir d) {
    field_for(d) = board::probe_ray(scene(), from + vec(d) * board::probe_offset, vec(d), board::probe_length);
}

// One handled direction: a jumpable neighbour with nothing beyond gives the
// landing behind it, and the search goes on from there through that frog.
void FrogProbe::handle(Dir d, bool mark_first) {
    const engine::RaycastHit ray = field_for(d);
    if (!board::is_jumpable(ray)) return;
    engine::GameObject* n = ray.object;
    const Vec3 np = n->position();
    localrayhit = board::probe_ray(scene(), np + vec(d) * board::probe_offset, vec(d), board::probe_length);
    if (localrayhit) return;
    // The directions have length one, so a frog at (3, 4) jumped leftwards gives the landing (2,
    // 4).
    const Vec3 landing = np + vec(d);
    FrogControllerBase* fc = controller();
    FrogProbe* next = n->get_component<FrogProbe>();
    auto go_on = [&] {
        // Without a probe on the jumped frog the chain ends here, but its landing is still added.
        if (!next) return;
        switch (d) {
            case Dir::left: next->rayforleft(landing); break;
            case Dir::right: next->rayforright(landing); break;
            case Dir::up: next->rayforup(landing); break;
            case Dir::down: next->rayfordown(landing); break;
        }
    };
    // Both branches mark before going on, which stops the chain from returning over this frog.
    // They differ in list order: going right from x = 4 over frogs at 5 and 7, landing 8 is added
    // before 6, while the other branch adds the nearer landing first.
    if (mark_first) {
        board::mark_jumped(*n);
        go_on();
        if (fc) fc->add_landing(vec(d), landing);
    } else {
        if (fc) fc->add_landing(vec(d), landing);
        board::mark_jumped(*n);
        go_on();
    }
}

// Each continuation casts three rays (never back the way the jump came) and then
// handles its directions in a fixed order; the order decides which of two chains
// through the same frog is explored, since a frog is jumped once per search.
void FrogProbe::rayforleft(Vec3 pos) {
    cast_neighbour(pos, Dir::left);
    cast_neighbour(pos, Dir::down);
    cast_neighbour(pos, Dir::up);
    handle(Dir::left, false);
    handle(Dir::up, false);
    handle(Dir::down, false);
}

void FrogProbe::rayforright(Vec3 pos) {
    cast_neighbour(pos, Dir::down);
    cast_neighbour(pos, Dir::right);
    cast_neighbour(pos, Dir::up);
    handle(Dir::right, true);
    handle(Dir::up, false);
    handle(Dir::down, false);
}

void FrogProbe::rayforup(Vec3 pos) {
    cast_neighbour(pos, Dir::left);
    cast_neighbour(pos, Dir::right);
    cast_neighbour(pos, Dir::up);
    handle(Dir::left, false);
    handle(Dir::right, false);
    handle(Dir::up, false);
}

void FrogProbe::rayfordown(Vec3 pos) {
    cast_neighbour(pos, Dir::left);
    cast_neighbour(pos, Dir::down);
    cast_neighbour(pos, Dir::right);
    handle(Dir::left, false);
    handle(Dir::right, false);
    handle(Dir::down, false);
}

void FrogProbe::OrangeFrogIdealAnimation() {
    if (!animator) return;
    // The cast drops the fraction, so 3.7 draws 3. When idle_code returns no value for the current
    // state and draw, the pose stays as it is.
    const int draw = static_cast<int>(engine().random().range_float(0.0f, 5.0f));
    if (auto code = board::idle_code(animator->current_state(), draw)) animator->set_integer(board::pose_param, *code);
}
