#pragma once
// 2D physics of our own: axis-aligned box colliders, ray casts and trigger areas.
//
// Ray casts ignore trigger colliders (areas that only report overlaps) unless the
// filter asks for them, and skip the layers the mask leaves out; layer 2 is left
// out by default. The nearest hit wins; at equal distance the collider whose
// object has the smaller z (nearer the viewer) wins, then the older one. A ray
// that starts inside a box hits it at distance 0, so a zero-length cast at a
// point finds a frog standing on a pad rather than the pad.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/component.h"
#include "platform/engine/math.h"

namespace engine {

class GameObject;

class BoxCollider : public Component {
public:
    Vec2 size{1, 1};
    Vec2 offset{0, 0};
    bool is_trigger = false;

    struct Box {
        float min_x, min_y, max_x, max_y;
    };
    // The box in world space (the object's world position and scale applied).
    Box world_box() const;
    bool participates() const;  // enabled on an active, live object
    void dump_state(JsonObject& object) const override;

protected:
    void on_attach() override;
    void on_detach() override;

private:
    friend class Physics2D;
    const Box& cached_box() const;
    std::uint64_t serial_ = 0;
    mutable Box box_{};
    mutable std::uint64_t box_epoch_ = 0;
    mutable Vec2 box_size_{}, box_offset_{};
};

constexpr std::uint32_t all_layers = 0xFFFFFFFFu;
constexpr std::uint32_t default_raycast_layers = all_layers & ~(1u << 2);

struct RaycastFilter {
    std::uint32_t layer_mask = default_raycast_layers;
    bool hit_triggers = false;
};

struct RaycastHit {
    BoxCollider* collider = nullptr;
    GameObject* object = nullptr;
    Vec2 point{};
    float distance = 0;
    explicit operator bool() const { return collider != nullptr; }
};

class Physics2D {
public:
    // Nearest collider along `direction` (need not be normalised) within `length`.
    RaycastHit raycast(Vec2 origin, Vec2 direction, float length, RaycastFilter filter = {}) const;
    // Every collider at a point, nearest to the viewer first.
    std::vector<RaycastHit> overlap_point(Vec2 point, RaycastFilter filter = {}) const;

    // Called once per physics step: reports trigger enter/exit for overlaps that
    // began or ended since the previous step (each once).
    void update_triggers();

    std::size_t collider_count() const { return colliders_.size(); }
    void add(BoxCollider* c);
    void remove(BoxCollider* c);

private:
    struct Pair {
        BoxCollider* trigger;
        BoxCollider* other;
        friend bool operator==(const Pair&, const Pair&) = default;
    };
    std::vector<BoxCollider*> colliders_;  // registration order
    std::vector<Pair> overlaps_;           // overlaps seen at the last step
    struct Solid {
        BoxCollider* collider;
        BoxCollider::Box box;
    };
    std::vector<Pair> scratch_now_, scratch_entered_, scratch_exited_;
    std::vector<Solid> scratch_solids_;
    std::uint64_t next_serial_ = 1;
};

}  // namespace engine
