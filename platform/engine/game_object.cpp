/*
 * Holds an object's place in the scene tree: its transform, its components and whether those are
 * live. Positions and scales are stored relative to the parent and worked out by walking up the
 * tree on each read. Changes of activity, parent or enabled flag all end in refresh_live_state(),
 * which walks down and calls the enable and disable hooks.
 */
#include "platform/engine/game_object.h"

#include <algorithm>

#include "platform/engine/scene.h"

namespace engine {

GameObject::GameObject(Scene& scene, ObjectId id, std::string name) : scene_(&scene), id_(id), name_(std::move(name)) {}

GameObject::~GameObject() = default;

bool GameObject::active_in_hierarchy() const {
    for (const GameObject* o = this; o; o = o->parent_)
        if (!o->active_ || o->destroyed_) return false;
    return true;
}

void GameObject::set_active(bool on) {
    if (active_ == on) return;
    active_ = on;
    if (on) {
        ++scene_->activations_;
        // Comes before the refresh, which passes over components that have not awoken yet.
        scene_->awake_pending();
    }
    refresh_live_state();
}

Vec3 GameObject::world_scale() const {
    Vec3 s = scale_;
    for (const GameObject* p = parent_; p; p = p->parent_) s = {s.x * p->scale_.x, s.y * p->scale_.y, s.z * p->scale_.z};
    return s;
}

Vec3 GameObject::position() const {
    if (!parent_) return local_position_;
    const Vec3 ps = parent_->world_scale();
    const Vec3 pp = parent_->position();
    // A parent at x 10 with scale 2 puts a child with local x 3 at 16.
    return {pp.x + local_position_.x * ps.x, pp.y + local_position_.y * ps.y, pp.z + local_position_.z * ps.z};
}

void GameObject::set_position(Vec3 world) {
    ++detail::transform_epoch;
    if (!parent_) {
        local_position_ = world;
        return;
    }
    const Vec3 ps = parent_->world_scale();
    const Vec3 pp = parent_->position();
    // Under a parent scale of 0 no local offset has an effect, so 0 is stored instead of an
    // infinity or NaN.
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    local_position_ = {div(world.x - pp.x, ps.x), div(world.y - pp.y, ps.y), div(world.z - pp.z, ps.z)};
}

void GameObject::set_parent(GameObject* parent, bool keep_world_position) {
    if (parent == parent_ || parent == this) return;
    // Read before relinking, since position() goes through parent_. Only the position can be kept:
    // the local scale stays, so the world scale may change.
    const Vec3 world = position();
    if (parent_) {
        auto& siblings = parent_->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    parent_ = parent;
    ++scene_->activations_;  // under an active parent, waiting components may wake
    ++detail::transform_epoch;
    if (parent_) parent_->children_.push_back(this);
    if (keep_world_position) set_position(world);
    refresh_live_state();
}

// Searches depth first, so a match below the first child is found before a second child of that
// name. Inactive objects are included, this object is not.
GameObject* GameObject::find_child(std::string_view name) const {
    for (auto* child : children_) {
        if (child->name_ == name) return child;
        if (auto* deeper = child->find_child(name)) return deeper;
    }
    return nullptr;
}

void GameObject::attach(std::unique_ptr<Component> c) {
    c->owner_ = this;
    Component* raw = c.get();
    // Most objects have a few components: room for them at once rather than growing 1, 2, 4.
    if (components_.empty()) components_.reserve(4);
    components_.push_back(std::move(c));
    scene_->hooks_dirty_ = true;
    // Runs once the owner is set and before the component is queued for awake.
    raw->on_attach();
    scene_->awake_queue_.push_back(raw);
    scene_->awake_pending();
}

void GameObject::refresh_live_state() {
    const bool object_live = active_in_hierarchy();
    // Index loop: a hook may add components to this object.
    for (std::size_t i = 0; i < components_.size(); ++i) {
        Component* c = components_[i].get();
        const bool should = object_live && c->enabled_ && c->awoken_;
        if (should == c->live_) continue;
        // Set before the hooks run: on_enable() can start routines, while any that on_disable()
        // tries to start are ignored.
        c->live_ = should;
        if (should) {
            scene_->note_live(c);
            c->on_enable();
        } else {
            // Pending work is dropped, not paused; a component that goes live again has to start
            // it anew.
            scene_->scheduler().stop_all(c);
            scene_->scheduler().cancel_all_timers(c);
            c->on_disable();
        }
    }
    // Each child works out its own state, so one switched off itself stays off when its parent
    // comes on.
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->refresh_live_state();
}

}  // namespace engine
