#pragma once
// The versus-computer gameplay scene "_PaAI_same_device_Gameplay".
namespace engine {
class Scene;
}

namespace scenes {
void build_versus_computer_gameplay_scene(engine::Scene& scene);
}  // namespace scenes
