/*
 * Keeps a list of attached box colliders, answers ray and point queries over it, and reports when
 * solid boxes enter or leave trigger boxes. Colliders register themselves on attach and leave on
 * detach; the list holds bare pointers, so that pairing must hold. Queries and the trigger step
 * share each collider's cached world box and its serial number or list position for a stable
 * order. The trigger step compares this step's overlaps with the last step's, stores the new set,
 * and only then calls component handlers.
 */
#include "platform/engine/physics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/engine/game_object.h"
#include "platform/engine/json_writer.h"
#include "platform/engine/scene.h"

namespace engine {

BoxCollider::Box BoxCollider::world_box() const {
    const GameObject& o = game_object();
    const Vec3 p = o.position();
    const Vec3 s = o.world_scale();
    // The absolute value keeps min below max when a scale is negative, while the offset below is
    // mirrored. With x position 10, size 2, offset 1 and scale -3, the half width is 3, the centre
    // is 7 and the box spans 4 to 10.
    const float hw = std::abs(size.x * s.x) * 0.5f, hh = std::abs(size.y * s.y) * 0.5f;
    const float cx = p.x + offset.x * s.x, cy = p.y + offset.y * s.y;
    return {cx - hw, cy - hh, cx + hw, cy + hh};
}

const BoxCollider::Box& BoxCollider::cached_box() const {
    // Size and offset are public fields that can change without the transform epoch moving, so
    // they are compared as well as the epoch.
    if (box_epoch_ != detail::transform_epoch || !(box_size_ == size) || !(box_offset_ == offset)) {
        box_ = world_box();
        box_epoch_ = detail::transform_epoch;
        box_size_ = size;
        box_offset_ = offset;
    }
    return box_;
}

bool BoxCollider::participates() const { return is_active_and_enabled(); }

void BoxCollider::on_attach() { scene().physics().add(this); }
void BoxCollider::on_detach() { scene().physics().remove(this); }

void BoxCollider::dump_state(JsonObject& object) const {
    object.object("collider", [&](JsonObject& collider) {
        collider.set("size", {size.x, size.y});
        collider.set("trigger", is_trigger);
    });
}

void Physics2D::add(BoxCollider* c) {
    // Serials only grow, so a lower one means registered earlier; a collider that is attached
    // again counts as new.
    c->serial_ = next_serial_++;
    colliders_.push_back(c);
}

void Physics2D::remove(BoxCollider* c) {
    colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), c), colliders_.end());
    // Dropping the pairs keeps the next step from comparing or reporting a collider that is gone.
    // An overlap ended this way gives no exit report.
    overlaps_.erase(std::remove_if(overlaps_.begin(), overlaps_.end(),
                                   [c](const Pair& p) { return p.trigger == c || p.other == c; }),
                    overlaps_.end());
}

namespace {

bool passes(const BoxCollider* c, const RaycastFilter& f) {
    if (c->is_trigger && !f.hit_triggers) return false;
    const int layer = c->game_object().layer();
    // The range check comes before the shift, because shifting a 32-bit value by a negative count
    // or by 32 or more is undefined.
    if (layer < 0 || layer > 31 || !(f.layer_mask & (1u << layer))) return false;
    return c->participates();
}

// Distance along a unit direction at which the ray enters the box, or -1.
float ray_box(Vec2 o, Vec2 d, float length, const BoxCollider::Box& b) {
    // Narrows the stretch [tmin, tmax] of the ray by each axis in turn; an empty stretch is a
    // miss. From (0,0) along (1,0) with length 10, a box spanning x 3..5 and y -1..1 gives 3..5 on
    // x and passes on y, so the result is 3. Starting at x 4 gives -1..1 on x, and tmin stays 0.
    float tmin = 0, tmax = length;
    const float origin[2] = {o.x, o.y}, dir[2] = {d.x, d.y};
    const float lo[2] = {b.min_x, b.min_y}, hi[2] = {b.max_x, b.max_y};
    for (int axis = 0; axis < 2; ++axis) {
        // A ray parallel to this axis's sides cannot cross them, so it only has to start between
        // them; this also avoids dividing by zero.
        if (std::abs(dir[axis]) < 1e-12f) {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis]) return -1;
            continue;
        }
        float t1 = (lo[axis] - origin[axis]) / dir[axis];
        float t2 = (hi[axis] - origin[axis]) / dir[axis];
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return -1;
    }
    return tmin;
}

// True when `a` should win over `b` at the same distance: nearer the viewer, then older.
bool nearer_viewer(const BoxCollider* a, const BoxCollider* b, std::uint64_t sa, std::uint64_t sb) {
    const float za = a->game_object().position().z, zb = b->game_object().position().z;
    if (za != zb) return za < zb;
    return sa < sb;
}

}  // namespace

RaycastHit Physics2D::raycast(Vec2 origin, Vec2 direction, float length, RaycastFilter filter) const {
    const float dl = direction.length();
    const bool point_query = dl < 1e-12f || length <= 0;
    // A point query still needs a unit direction for ray_box; with length 0, its choice does not
    // affect which boxes contain the point.
    const Vec2 d = point_query ? Vec2{1, 0} : Vec2{direction.x / dl, direction.y / dl};
    const float len = point_query ? 0 : length;

    // The segment's bounds reject most boxes before the exact test.
    const Vec2 end = origin + d * len;
    const float sx0 = std::min(origin.x, end.x), sx1 = std::max(origin.x, end.x);
    const float sy0 = std::min(origin.y, end.y), sy1 = std::max(origin.y, end.y);

    RaycastHit best;
    std::uint64_t best_serial = 0;
    float best_t = std::numeric_limits<float>::infinity();
    for (BoxCollider* c : colliders_) {
        const auto& box = c->cached_box();
        // Strict comparisons keep boxes that merely touch the bounds, since ray_box counts edges
        // as hits.
        if (box.max_x < sx0 || box.min_x > sx1 || box.max_y < sy0 || box.min_y > sy1) continue;
        if (!passes(c, filter)) continue;
        const float t = ray_box(origin, d, len, box);
        if (t < 0) continue;
        // The first hit beats the infinite best_t, so best.collider is set before a tie is ever
        // compared.
        const bool better = t < best_t || (t == best_t && nearer_viewer(c, best.collider, c->serial_, best_serial));
        if (!better) continue;
        best_t = t;
        best_serial = c->serial_;
        best.collider = c;
        best.object = &c->game_object();
        best.distance = t;
        best.point = origin + d * t;
    }
    return best;
}

std::vector<RaycastHit> Physics2D::overlap_point(Vec2 point, RaycastFilter filter) const {
    std::vector<std::pair<RaycastHit, std::uint64_t>> found;
    for (BoxCollider* c : colliders_) {
        if (!passes(c, filter)) continue;
        const auto& b = c->cached_box();
        // Edges count as inside here, unlike in update_triggers, so a point on a shared edge finds
        // both boxes.
        if (point.x < b.min_x || point.x > b.max_x || point.y < b.min_y || point.y > b.max_y) continue;
        found.push_back({RaycastHit{c, &c->game_object(), point, 0}, c->serial_});
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return nearer_viewer(a.first.collider, b.first.collider, a.second, b.second);
    });
    std::vector<RaycastHit> out;
    for (auto& f : found) out.push_back(f.first);
    return out;
}

void Physics2D::update_triggers() {
    // Scratch lists kept between steps, so a step allocates nothing once they have grown.
    std::vector<Pair>& now = scratch_now_;
    std::vector<Pair>& entered = scratch_entered_;
    std::vector<Pair>& exited = scratch_exited_;
    now.clear();
    entered.clear();
    exited.clear();
    // The solid colliders that take part, with their boxes, once per step.
    std::vector<Solid>& solids = scratch_solids_;
    solids.clear();
    bool any_trigger = false;
    for (BoxCollider* c : colliders_) {
        // Triggers never enter the solid list, so two overlapping triggers report nothing.
        if (c->is_trigger) any_trigger = true;
        else if (c->participates()) solids.push_back({c, c->cached_box()});
    }
    if (any_trigger)
        for (BoxCollider* t : colliders_) {
            if (!t->is_trigger || !t->participates()) continue;
            const auto tb = t->cached_box();
            const GameObject* owner = &t->game_object();
            for (const Solid& s : solids) {
                // A solid box on the trigger's own object is not a visitor.
                if (&s.collider->game_object() == owner) continue;
                const auto& cb = s.box;
                // Boxes that only touch along an edge do not overlap: a frog on the
                // pad next to an area is outside it.
                if (cb.min_x < tb.max_x && tb.min_x < cb.max_x && cb.min_y < tb.max_y && tb.min_y < cb.max_y)
                    now.push_back({t, s.collider});
            }
        }
    // The usual step: the same overlaps as the step before.
    if (now == overlaps_) return;
    // The comparison above also depends on order. The same pairs in another order get this far,
    // produce two empty lists and leave at the check after the swap.
    for (const Pair& p : now)
        if (std::find(overlaps_.begin(), overlaps_.end(), p) == overlaps_.end()) entered.push_back(p);
    for (const Pair& p : overlaps_)
        if (std::find(now.begin(), now.end(), p) == now.end()) exited.push_back(p);
    // Storing the new set before any handler runs means a nested step compares against current
    // overlaps and does not report these changes again.
    overlaps_.swap(now);
    if (exited.empty() && entered.empty()) return;

    // Reports run after the state is settled; a handler may move or remove colliders,
    // so each pair is checked again before it is reported.
    auto alive = [this](const Pair& p) {
        // Only pointer values are compared, so a collider that was removed and destroyed is never
        // dereferenced. A disabled collider is still registered, so its exit can be reported.
        return std::find(colliders_.begin(), colliders_.end(), p.trigger) != colliders_.end() &&
               std::find(colliders_.begin(), colliders_.end(), p.other) != colliders_.end();
    };
    auto report = [&](const Pair& p, bool enter) {
        if (!alive(p)) return;
        auto notify = [&](BoxCollider* self, BoxCollider* other) {
            auto& comps = self->game_object().components();
            // Indexing and rereading the size each time lets the list grow while a handler runs.
            for (std::size_t i = 0; i < comps.size(); ++i) {
                Component* c = comps[i].get();
                if (!c->is_active_and_enabled()) continue;
                if (enter) c->on_trigger_enter(*other); else c->on_trigger_exit(*other);
            }
        };
        notify(p.trigger, p.other);
        // The trigger's side is told first, and its handlers may remove either collider, so the
        // pair is checked again before the other side is told.
        if (alive(p)) notify(p.other, p.trigger);
    };
    // Copies: a handler may run another physics step, which reuses the scratch lists.
    const std::vector<Pair> exits = exited, entries = entered;
    // All exits are reported before any entry, so a collider that moves from one area to another
    // leaves the first before it enters the second.
    for (const Pair& p : exits) report(p, false);
    for (const Pair& p : entries) report(p, true);
}

}  // namespace engine
