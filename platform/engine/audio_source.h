#pragma once
// A sound an object can play. The front end plays it through the mixer; without
// one (headless) the source still keeps time so is_playing() behaves the same.
#include <string>

#include "platform/engine/component.h"
#include "platform/engine/time.h"

namespace engine {

class AudioSource : public Component {
public:
    std::string clip;  // resource path, e.g. "Sounds/slide"
    float volume = 1;  // 0 is silent
    bool loop = false;
    bool play_on_awake = false;

    void play();
    void stop();
    bool is_playing() const;
    // Counts every play() since the source was made: what tests and the front end read.
    int play_count() const { return plays_; }
    // The front end's mixer channel, if it has one.
    int channel = -1;

    void awake() override;
    void on_disable() override { stop(); }
    void dump_state(JsonObject& object) const override;

private:
    int plays_ = 0;
    bool playing_ = false;
    Ticks started_at_ = 0;
    Ticks length_ = 0;
};

}  // namespace engine
