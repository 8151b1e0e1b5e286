#pragma once
// The sound switch of a gameplay scene. The menu keeps it in the preference
// "SoundVal"; a gameplay scene reads it with 0 as the default, so its sounds
// play only once the player has switched sound on. Muted means silent: no sound
// of the scene starts, whichever component owns it (the board, the toss, the
// time-up pop-up, the victory panel).
namespace engine {
class AudioSource;
class Engine;
class Scene;
}  // namespace engine

namespace game_sound {

// Whether gameplay sounds play: "SoundVal" set and not 0.
bool on(engine::Engine& eng);
// Turns every sound of the scene down to volume 0 while the switch is off.
void mute_scene_if_off(engine::Scene& scene);
// Starts `source` (if there is one) only while the switch is on.
void play(engine::AudioSource* source);

}  // namespace game_sound
