#pragma once
// The online gameplay scene "_PaP_Diffrent_device_Gameplay": the shared board
// with the online twins, room management and its waiting, time-out and
// connection panels. The game components start switched off; room management
// switches them on once both players are in the room.
namespace engine {
class Scene;
}

namespace scenes {
void build_online_gameplay_scene(engine::Scene& scene);
}  // namespace scenes
