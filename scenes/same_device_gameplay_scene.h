#pragma once
// "_PaP_same_device_Gameplay": two players passing one device.
namespace engine {
class Scene;
}

namespace scenes {
void build_same_device_gameplay_scene(engine::Scene& scene);
}  // namespace scenes
