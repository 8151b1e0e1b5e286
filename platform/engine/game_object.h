#pragma once
// A scene object: name, tag (the game's label), layer, active flag, transform and
// components. Objects are owned by their scene; a raw pointer to one stays valid
// until the scene unloads or the end of the frame in which it was destroyed. Code
// that keeps a reference across frames without owning the scene can hold an
// ObjectId and look it up with Scene::get().
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {

class Scene;

struct ObjectId {
    std::uint32_t index = 0;       // creation index within the scene, from 1
    std::uint32_t generation = 0;  // scene generation, so ids of an unloaded scene never match
    explicit operator bool() const { return index != 0; }
    friend bool operator==(ObjectId, ObjectId) = default;
};

// Bumped by every transform change anywhere; colliders keep their world box
// until it moves, so repeated ray casts between moves skip the transform walk.
namespace detail {
inline std::uint64_t transform_epoch = 1;
}

constexpr int default_layer = 0;
constexpr int ignore_raycast_layer = 2;

class GameObject {
public:
    GameObject(Scene& scene, ObjectId id, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // --- identity
    ObjectId id() const { return id_; }
    Scene& scene() const { return *scene_; }
    const std::string& name() const { return name_; }
    void set_name(std::string n) { name_ = std::move(n); }
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    bool compare_tag(std::string_view t) const { return tag_ == t; }
    int layer() const { return layer_; }
    void set_layer(int l) { layer_ = l; }

    // --- active flag: an inactive object (or one under an inactive parent) gets
    // no updates, is not drawn, not hit by ray casts and not found by tag or name.
    bool active_self() const { return active_; }
    bool active_in_hierarchy() const;
    void set_active(bool on);
    bool destroyed() const { return destroyed_; }

    // --- transform. Local values are relative to the parent; a parent's position
    // and scale carry over to its children (rotation is kept for drawing only).
    Vec3 local_position() const { return local_position_; }
    void set_local_position(Vec3 p) {
        local_position_ = p;
        ++detail::transform_epoch;
    }
    Vec3 position() const;  // world
    void set_position(Vec3 world);
    Vec3 rotation() const { return rotation_; }  // degrees about x, y, z
    void set_rotation(Vec3 degrees) { rotation_ = degrees; }
    Vec3 local_scale() const { return scale_; }
    void set_local_scale(Vec3 s) {
        scale_ = s;
        ++detail::transform_epoch;
    }
    Vec3 world_scale() const;
    GameObject* parent() const { return parent_; }
    void set_parent(GameObject* parent, bool keep_world_position = false);
    const std::vector<GameObject*>& children() const { return children_; }
    // The first child (at any depth) with this name, active or not.
    GameObject* find_child(std::string_view name) const;

    // --- components
    template <class T, class... Args>
    T& add_component(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto owned = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *owned;
        attach(std::move(owned));
        return ref;
    }
    template <class T>
    T* get_component() const {
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> get_components() const {
        std::vector<T*> out;
        for (const auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // This object's component or the first one found in its children, depth first.
    template <class T>
    T* get_component_in_children() const {
        if (auto* t = get_component<T>()) return t;
        for (auto* child : children_)
            if (auto* t = child->get_component_in_children<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Scene;
    friend class Component;
    void attach(std::unique_ptr<Component> c);
    void refresh_live_state();  // calls on_enable/on_disable where the effective state changed

    Scene* scene_;
    ObjectId id_;
    std::string name_, tag_ = "Untagged";
    int layer_ = default_layer;
    bool active_ = true;
    bool destroyed_ = false;
    Vec3 local_position_{}, rotation_{}, scale_{1, 1, 1};
    GameObject* parent_ = nullptr;
    std::vector<GameObject*> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

}  // namespace engine
