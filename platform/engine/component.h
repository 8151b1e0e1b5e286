#pragma once
// Base class of everything attached to a scene object. The engine calls the
// hooks; components override the ones they need.
//
// Order in a scene: awake() for every component once the scene is built (or once
// instantiate() returns for objects made later), on_enable() when the component
// is enabled on an active object, start() before its first physics step or frame
// update, then fixed_update() every physics step and update() every frame.
#include <functional>
#include <string>
#include <string_view>

#include "platform/engine/routine.h"

namespace engine {

class BoxCollider;
class Engine;
class GameObject;
class JsonObject;
class Scene;

class Component {
public:
    virtual ~Component() = default;
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    // --- where it lives
    GameObject& game_object() const { return *owner_; }
    Scene& scene() const;
    Engine& engine() const;

    // --- enabled flag (a disabled component gets no updates and its routines stop)
    bool enabled() const { return enabled_; }
    void set_enabled(bool on);
    // Enabled and on an object that is active in the hierarchy.
    bool is_active_and_enabled() const;

    // --- lifecycle hooks. The base fixed_update() and update() do nothing but tell
    // the scene that this component has no such hook, so the frame loop stops
    // calling it: an override must not call them.
    virtual void awake() {}
    virtual void start() {}
    virtual void fixed_update() { has_fixed_update_ = false; }
    virtual void update() { has_update_ = false; }
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void on_destroy() {}
    virtual void on_trigger_enter(BoxCollider& /*other*/) {}
    virtual void on_trigger_exit(BoxCollider& /*other*/) {}

    // Adds what this component shows to the headless state dump (sprite, text, ...).
    virtual void dump_state(JsonObject& /*object*/) const {}

    // --- resumable routines, stopped when this component is disabled or destroyed
    // or its scene unloads. Several may share a name; stopping the name stops all.
    void start_routine(std::string name, Routine routine);
    void stop_routine(std::string_view name);
    void stop_all_routines();
    bool is_routine_running(std::string_view name) const;

    // --- timed calls: once after `delay`, or first after `first_delay` then every
    // `period` seconds of scaled time. Cancelled like routines.
    void invoke(std::string name, double delay, std::function<void()> call);
    void invoke_repeating(std::string name, double first_delay, double period, std::function<void()> call);
    void cancel_invoke(std::string_view name);
    void cancel_all_invokes();

protected:
    // Called once the component knows its object, before awake (colliders register here).
    virtual void on_attach() {}
    virtual void on_detach() {}

private:
    friend class GameObject;
    friend class Scene;
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool live_ = false;  // on_enable has been called and on_disable not yet
    bool has_fixed_update_ = true;  // until the base fixed_update() runs
    bool has_update_ = true;
};

}  // namespace engine
