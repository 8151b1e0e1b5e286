#pragma once
// A loaded scene: its objects in creation order, its physics world and its
// routines. Loading another scene discards all of it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/game_object.h"
#include "platform/engine/physics.h"
#include "platform/engine/prefab.h"
#include "platform/engine/routine_scheduler.h"

namespace engine {

class Camera;
class Engine;

class Scene {
public:
    Scene(Engine& engine, std::string name, std::uint32_t generation);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    Engine& engine() const { return *engine_; }

    // --- making and removing objects
    GameObject& create_object(std::string name, GameObject* parent = nullptr);
    // Makes an object from a template at a world position and rotation (degrees).
    GameObject& instantiate(const Prefab& prefab, Vec3 position, Vec3 rotation = {}, GameObject* parent = nullptr);
    // Disables the object and its children now; they are freed at the end of the frame.
    void destroy(GameObject& object);

    // --- finding objects (only active ones, in creation order)
    GameObject* find(std::string_view name) const;
    GameObject* find_with_tag(std::string_view tag) const;
    std::vector<GameObject*> find_all_with_tag(std::string_view tag) const;
    // Active or not; for wiring and tools.
    GameObject* find_any(std::string_view name) const;
    GameObject* get(ObjectId id) const;
    template <class T>
    T* find_component() const {
        for (const auto& o : objects_)
            if (!o->destroyed() && o->active_in_hierarchy())
                if (auto* c = o->get_component<T>()) return c;
        return nullptr;
    }
    template <class T>
    std::vector<T*> find_components(bool include_inactive = false) const {
        std::vector<T*> out;
        for (const auto& o : objects_)
            if (!o->destroyed() && (include_inactive || o->active_in_hierarchy()))
                for (auto* c : o->get_components<T>()) out.push_back(c);
        return out;
    }
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }
    // Changes whenever an object is created or freed: a component that keeps
    // the objects it looked up may keep them while this stays the same.
    std::uint64_t objects_version() const { return objects_version_; }

    // The camera the pointer is read through: the object tagged "MainCamera", else the first camera.
    Camera* main_camera() const;

    Physics2D& physics() { return physics_; }
    const Physics2D& physics() const { return physics_; }
    RoutineScheduler& scheduler() { return scheduler_; }

    // --- driven by the engine's frame loop
    void awake_pending();
    void start_pending();
    void fixed_update();
    void update();
    void free_destroyed();
    std::uint32_t generation() const { return generation_; }

    // While building (a scene builder or a template runs), awake() waits until the
    // whole build is done, so fields set after add_component() are seen by awake().
    void begin_build() { ++building_; }
    void end_build();

private:
    friend class GameObject;
    void note_live(Component* c);
    void teardown();
    // The components whose fixed_update() / update() the frame loop calls, in
    // object creation order then component order; rebuilt after components are
    // added or objects freed, pruned of those whose hook turned out to be empty.
    struct HookList {
        std::vector<Component*> components;
        bool prune = false;
    };
    template <class Hook, class Has>
    void run_hook(HookList& list, Has has, Hook hook);
    void rebuild_hook_lists();

    Engine* engine_;
    std::string name_;
    std::uint32_t generation_;
    std::uint64_t objects_version_ = 0;
    std::vector<std::unique_ptr<GameObject>> objects_;
    std::vector<Component*> awake_queue_;
    // The first awake_dormant_ components of awake_queue_ were found on inactive
    // objects when activations_ (objects activated or moved) stood at
    // awake_dormant_epoch_.
    std::size_t awake_dormant_ = 0;
    std::uint64_t activations_ = 0;
    std::uint64_t awake_dormant_epoch_ = 0;
    std::vector<Component*> start_queue_;
    int building_ = 0;
    bool has_destroyed_ = false;
    bool hooks_dirty_ = true;
    HookList fixed_hooks_, update_hooks_;
    Physics2D physics_;
    RoutineScheduler scheduler_;
};

}  // namespace engine
