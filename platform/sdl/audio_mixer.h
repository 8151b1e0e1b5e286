#pragma once
// Plays the scene's AudioSources through SDL2_mixer. A source starts when its
// play count grows, stops when it stops playing, follows its volume every frame
// and loops when asked; volume 0 is silent. Without a sound device the game goes
// on muted, saying so once.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "platform/sdl/sdl_handles.h"

namespace engine {
class AudioSource;
class Engine;
}  // namespace engine

namespace sdl {

class AudioMixer {
public:
    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    bool muted() const { return !open_; }
    // Brings the mixer in line with the loaded scene's sources. Once per frame.
    void update(engine::Engine& engine);
    // Channels playing now.
    int playing() const;

private:
    Mix_Chunk* chunk(engine::Engine& engine, const std::string& clip);
    void halt_all();

    struct Tracked {
        int plays = 0;
        int channel = -1;
        bool seen = false;
    };
    bool open_ = false;
    bool started_subsystem_ = false;
    std::uint32_t generation_ = 0;
    std::map<const engine::AudioSource*, Tracked> sources_;
    std::map<std::string, ChunkPtr> chunks_;
    std::set<std::string> failed_;
};

}  // namespace sdl
