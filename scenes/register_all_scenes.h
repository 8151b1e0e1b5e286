#pragma once
// Registers every scene of the game with the engine. The game starts in
// "_PlayingMode".
namespace engine {
class Engine;
}

namespace scenes {
void register_all_scenes(engine::Engine& engine);
}  // namespace scenes
