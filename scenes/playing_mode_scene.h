#pragma once
// The menu scene "_PlayingMode": the pond with the title, the sign-in and
// sign-up panels of the two local players, password recovery and change, the
// four ways to play with their panels, the instructions and the splash. Every
// component lives on "Main Camera"; the panels are wired to them here.
namespace engine {
class Scene;
}

namespace scenes {
void build_playing_mode_scene(engine::Scene& scene);
}  // namespace scenes
