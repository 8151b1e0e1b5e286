#pragma once
// The position a board scene shows, read from its frogs and its controller's
// counters: the bridge between the scene's objects and the rules value.
#include <optional>

#include "core/position.h"

class FrogControllerBase;
class VictoryDecisionMakerBase;
namespace engine {
class GameObject;
}

namespace rules {

// The board cell an object stands on; nullopt between cells or off the board.
std::optional<Cell> cell_of(const engine::GameObject& object);

// The position of the controller's scene; nullopt while a frog is between two
// cells or on its way off the board (a slide, a hop, a captured frog sliding off).
// A frog at the parking point counts as captured.
std::optional<Position> position_of(const FrogControllerBase& controller);

// The same, with the island's counts and contest from the scene's victory component.
std::optional<Position> position_of(const FrogControllerBase& controller,
                                    const VictoryDecisionMakerBase& victory);

}  // namespace rules
