#pragma once
// The one-life deduction a new same-device game makes (the lives subsystem
// implements it). The in-game canvas starts it as its routine "Updatelifes"
// when the scene starts for a new game, never for a resumed one.
#include <memory>

#include "platform/engine/routine.h"

class CanvasTexts;
namespace engine {
class Engine;
}

namespace lives {

class LivesRoutine {
public:
    virtual ~LivesRoutine() = default;
    // The routine body, run on the canvas (it may wait, e.g. 2 s, before it acts).
    virtual engine::Routine Updatelifes(CanvasTexts& canvas) = 0;

    // The routine installed in the active game.
    static LivesRoutine& current();
    // Installs `routine` in the active game, or in `engine`'s (null: back to one that does nothing).
    static void install(std::shared_ptr<LivesRoutine> routine);
    static void install(engine::Engine& engine, std::shared_ptr<LivesRoutine> routine);
};

}  // namespace lives
