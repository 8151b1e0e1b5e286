/*
 * Tracks whether a sound is playing by clock arithmetic alone: play() notes the real-time tick and
 * the clip's length, and is_playing() compares the ticks gone by with that length. The flag
 * cleared by stop() overrides both.
 */
#include "platform/engine/audio_source.h"

#include "platform/engine/engine.h"
#include "platform/engine/json_writer.h"

namespace engine {

void AudioSource::awake() {
    if (play_on_awake) play();
}

void AudioSource::play() {
    ++plays_;
    playing_ = true;
    started_at_ = engine().time().real_ticks();
    // With no clip the length is 0, so a source that does not loop reports not playing at once,
    // though the play still counts.
    length_ = clip.empty() ? 0 : engine().resources().sound_length(clip);
}

void AudioSource::stop() { playing_ = false; }

bool AudioSource::is_playing() const {
    if (!playing_) return false;
    if (loop) return true;
    // playing_ stays true after the sound has run out; only this comparison ends it. Started at
    // tick 100 with length 50, it plays at 149 and not at 150.
    return engine().time().real_ticks() - started_at_ < length_;
}

void AudioSource::dump_state(JsonObject& object) const {
    object.object("audio", [&](JsonObject& audio) {
        audio.set("clip", clip);
        audio.set("volume", volume);
        audio.set("plays", plays_);
        audio.set("playing", is_playing());
    });
}

}  // namespace engine
