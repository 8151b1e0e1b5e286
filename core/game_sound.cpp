/*
 * Gates gameplay sound on one preference that is read afresh at each call, so a change affects the
 * next sound started; volumes set to 0 are not raised again here.
 */
#include "core/game_sound.h"

#include "core/game_constants.h"
#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"

namespace game_sound {

bool on(engine::Engine& eng) { return eng.prefs().get_int(PrefKeys::SoundVal, 0) != 0; }

void mute_scene_if_off(engine::Scene& scene) {
    if (on(scene.engine())) return;
    for (engine::AudioSource* s : scene.find_components<engine::AudioSource>(true)) s->volume = 0;
}

void play(engine::AudioSource* source) {
    if (source && on(source->engine())) source->play();
}

}  // namespace game_sound
