#pragma once
// The neighbour probe every frog carries, shared by the three ways of playing:
// the continuation of the neighbour search from the cell behind this frog, and
// the frog's random idle animation. Each twin (`Frog_Raycast`, and those of the
// versus-computer and online scenes) only says which controller it reports to.
#include <string_view>

#include "platform/engine/component.h"
#include "platform/engine/game_object.h"
#include "platform/engine/scene.h"
#include "platform/engine/math.h"
#include "platform/engine/physics.h"

namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

class FrogControllerBase;

class FrogProbe : public engine::Component {
public:
    // The frog's own directions in world space, taken at start (frogs are unrotated).
    engine::Vec3 up{0, 1, 0}, down{0, -1, 0}, left{-1, 0, 0}, right{1, 0, 0};
    // Rays of the last continuation this frog ran.
    engine::RaycastHit hitleft, hitright, hitup, hitdown, localrayhit;
    engine::SpriteRenderer* spriteObj = nullptr;  // the coloured circle under the frog
    engine::Animator* animator = nullptr;          // carries the pose code "orange"

    // Continuations from `pos`, the landing cell of a jump made over this frog
    // leftwards, rightwards, upwards or downwards.
    void rayforleft(engine::Vec3 pos);
    void rayforright(engine::Vec3 pos);
    void rayforup(engine::Vec3 pos);
    void rayfordown(engine::Vec3 pos);

    // Idle animation tick, repeated every 2 s from 0.001 s after start.
    void OrangeFrogIdealAnimation();

    // The controller the landing cells go to.
    virtual FrogControllerBase* controller() = 0;

    void start() override;

private:
    enum class Dir { left, right, up, down };
    engine::RaycastHit& field_for(Dir d);
    engine::Vec3 vec(Dir d) const;
    void cast_neighbour(engine::Vec3 from, Dir d);
    // Handles one direction of a continuation; `mark_first` is the rightward order.
    void handle(Dir d, bool mark_first);
};

// The probe twin of a way of playing whose controller `Controller` sits on the
// object named "Main Camera": it only finds that controller, once.
template <class Controller>
class CameraFrogProbe : public FrogProbe {
public:
    Controller* fc = nullptr;
    FrogControllerBase* controller() override {
        if (!fc)
            if (auto* cam = scene().find("Main Camera")) fc = cam->template get_component<Controller>();
        return fc;
    }
    void start() override {
        controller();
        FrogProbe::start();
    }
};

namespace board {

// Casts one probe ray (0.3 long, pads and triggers ignored by the default filter).
engine::RaycastHit probe_ray(engine::Scene& scene, engine::Vec3 origin, engine::Vec3 direction,
                             float length);
// Relabels a jumped frog for the rest of a search ("orange" -> "neworange").
void mark_jumped(engine::GameObject& frog);
// Whether a ray result is a frog that can be jumped in this search.
bool is_jumpable(const engine::RaycastHit& hit);

}  // namespace board
