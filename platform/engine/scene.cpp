#include "platform/engine/scene.h"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "platform/engine/camera.h"
#include "platform/engine/engine.h"

namespace engine {

Scene::Scene(Engine& engine, std::string name, std::uint32_t generation)
    : engine_(&engine), name_(std::move(name)), generation_(generation) {}

Scene::~Scene() { teardown(); }

void Scene::teardown() {
    // Routines first: their frames may refer to components.
    scheduler_.clear();
    // Components unsubscribe from class-level notifications in on_disable, so every
    // live component must hear it before the scene goes.
    for (auto& o : objects_) {
        for (auto& c : o->components_) {
            if (c->live_) {
                c->live_ = false;
                c->on_disable();
            }
        }
    }
    for (auto& o : objects_)
        for (auto& c : o->components_)
            if (c->awoken_) c->on_destroy();
    for (auto& o : objects_)
        for (auto& c : o->components_) c->on_detach();
    awake_queue_.clear();
    awake_dormant_ = 0;
    start_queue_.clear();
    objects_.clear();
    ++objects_version_;
}

GameObject& Scene::create_object(std::string name, GameObject* parent) {
    const ObjectId id{static_cast<std::uint32_t>(objects_.size() + 1), generation_};
    objects_.push_back(std::make_unique<GameObject>(*this, id, std::move(name)));
    ++objects_version_;
    GameObject& o = *objects_.back();
    if (parent) o.set_parent(parent);
    return o;
}

GameObject& Scene::instantiate(const Prefab& prefab, Vec3 position, Vec3 rotation, GameObject* parent) {
    begin_build();
    GameObject& o = create_object(prefab.name, parent);
    if (prefab.build) prefab.build(o);
    o.set_position(position);
    o.set_rotation(rotation);
    end_build();
    return o;
}

void Scene::end_build() {
    if (--building_ <= 0) {
        building_ = 0;
        awake_pending();
    }
}

void Scene::destroy(GameObject& object) {
    if (object.destroyed_) return;
    std::vector<GameObject*> subtree{&object};
    for (std::size_t i = 0; i < subtree.size(); ++i)
        for (auto* child : subtree[i]->children_) subtree.push_back(child);
    object.destroyed_ = true;
    object.refresh_live_state();  // on_disable for every live component below
    for (auto* o : subtree) {
        o->destroyed_ = true;
        for (auto& c : o->components_) {
            if (c->awoken_) c->on_destroy();
            c->on_detach();
        }
    }
    has_destroyed_ = true;
}

void Scene::free_destroyed() {
    if (!has_destroyed_) return;
    has_destroyed_ = false;
    auto dead = [](Component* c) { return c->game_object().destroyed(); };
    awake_queue_.erase(std::remove_if(awake_queue_.begin(), awake_queue_.end(), dead), awake_queue_.end());
    awake_dormant_ = 0;
    start_queue_.erase(std::remove_if(start_queue_.begin(), start_queue_.end(), dead), start_queue_.end());
    for (auto& o : objects_) {
        if (o->destroyed_ && o->parent_ && !o->parent_->destroyed_) {
            auto& siblings = o->parent_->children_;
            siblings.erase(std::remove(siblings.begin(), siblings.end(), o.get()), siblings.end());
        }
    }
    // Objects keep their creation index as id, so ids of freed objects stay unique:
    // free them but keep the slot order by creation.
    objects_.erase(std::remove_if(objects_.begin(), objects_.end(), [](auto& o) { return o->destroyed_; }),
                   objects_.end());
    ++objects_version_;
    hooks_dirty_ = true;
}

GameObject* Scene::find(std::string_view name) const {
    for (const auto& o : objects_)
        if (o->name_ == name && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

GameObject* Scene::find_any(std::string_view name) const {
    for (const auto& o : objects_)
        if (o->name_ == name && !o->destroyed_) return o.get();
    return nullptr;
}

GameObject* Scene::find_with_tag(std::string_view tag) const {
    for (const auto& o : objects_)
        if (o->tag_ == tag && o->active_in_hierarchy()) return o.get();
    return nullptr;
}

std::vector<GameObject*> Scene::find_all_with_tag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (const auto& o : objects_)
        if (o->tag_ == tag && o->active_in_hierarchy()) out.push_back(o.get());
    return out;
}

GameObject* Scene::get(ObjectId id) const {
    if (id.generation != generation_ || id.index == 0) return nullptr;
    // Creation order is kept, so the object is at or before its index.
    std::size_t i = std::min<std::size_t>(id.index, objects_.size());
    while (i > 0) {
        GameObject* o = objects_[i - 1].get();
        if (o->id_.index == id.index) return o->destroyed_ ? nullptr : o;
        if (o->id_.index < id.index) break;
        --i;
    }
    return nullptr;
}

Camera* Scene::main_camera() const {
    Camera* first = nullptr;
    for (const auto& o : objects_) {
        if (!o->active_in_hierarchy()) continue;
        if (auto* cam = o->get_component<Camera>()) {
            if (o->tag_ == "MainCamera") return cam;
            if (!first) first = cam;
        }
    }
    return first;
}

void Scene::awake_pending() {
    if (building_ > 0) return;
    auto ready = [](Component* c) { return c->game_object().active_in_hierarchy(); };
    // A hook may add components, so take the queue as it stands and loop.
    while (!awake_queue_.empty()) {
        // Components of inactive objects wait here. Those found waiting at the last
        // look stay asleep until some object is activated or moved, so while none
        // was only the newer ones are looked at: a scene that instantiates dozens of
        // objects at run time would otherwise walk every waiting component per attach.
        const std::size_t known =
            awake_dormant_epoch_ == activations_ ? std::min(awake_dormant_, awake_queue_.size()) : 0;
        const auto first = std::find_if(awake_queue_.begin() + static_cast<std::ptrdiff_t>(known), awake_queue_.end(), ready);
        if (first == awake_queue_.end()) {
            awake_dormant_ = awake_queue_.size();
            awake_dormant_epoch_ = activations_;
            break;
        }
        // The ready ones leave the queue; the others keep their order (in place:
        // the queue keeps its room for the next attach).
        std::vector<Component*> batch;
        auto keep = first;
        for (auto it = first; it != awake_queue_.end(); ++it) {
            if (ready(*it)) batch.push_back(*it);
            else *keep++ = *it;
        }
        awake_queue_.erase(keep, awake_queue_.end());
        awake_dormant_ = awake_queue_.size();
        awake_dormant_epoch_ = activations_;
        for (Component* c : batch) {
            if (c->awoken_ || c->game_object().destroyed()) continue;
            c->awoken_ = true;
            c->awake();
        }
        for (Component* c : batch) c->game_object().refresh_live_state();
    }
}

void Scene::note_live(Component* c) {
    if (!c->started_) start_queue_.push_back(c);
}

void Scene::start_pending() {
    while (!start_queue_.empty()) {
        std::vector<Component*> batch;
        batch.swap(start_queue_);
        for (Component* c : batch) {
            if (c->started_ || !c->live_) continue;
            c->started_ = true;
            c->start();
            if (engine_->frame_interrupted()) return;
        }
    }
}

void Scene::rebuild_hook_lists() {
    hooks_dirty_ = false;
    fixed_hooks_ = {};
    update_hooks_ = {};
    for (const auto& o : objects_)
        for (const auto& c : o->components_) {
            if (c->has_fixed_update_) fixed_hooks_.components.push_back(c.get());
            if (c->has_update_) update_hooks_.components.push_back(c.get());
        }
}

template <class Hook, class Has>
void Scene::run_hook(HookList& list, Has has, Hook hook) {
    if (hooks_dirty_) rebuild_hook_lists();
    if (list.prune) {
        list.prune = false;
        std::erase_if(list.components, [&](Component* c) { return !has(*c); });
    }
    // Components added during the pass are not in the list until the next one
    // (their start() comes first). Index loop: nothing changes the list in a pass.
    auto& comps = list.components;
    for (std::size_t i = 0; i < comps.size(); ++i) {
        Component* c = comps[i];
        if (!c->live_ || !c->started_) continue;
        hook(*c);
        if (!has(*c)) list.prune = true;
        if (engine_->frame_interrupted()) return;
    }
}

void Scene::fixed_update() {
    run_hook(fixed_hooks_, [](const Component& c) { return c.has_fixed_update_; },
             [](Component& c) { c.fixed_update(); });
}

void Scene::update() {
    run_hook(update_hooks_, [](const Component& c) { return c.has_update_; }, [](Component& c) { c.update(); });
}

}  // namespace engine
