#include "platform/sdl/audio_mixer.h"

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include "platform/engine/audio_source.h"
#include "platform/engine/engine.h"

namespace sdl {

namespace {
constexpr int mixer_channels = 32;

#if defined(__linux__)
// ALSA writes its own lines to standard error when it finds no sound card
// ("ALSA lib confmisc.c:855:(parse_card) cannot find card '0'" and more), before
// SDL reports the failure the game already tells the player about. SDL loads the
// library at run time; loading it first lets us give it a handler that keeps
// quiet. Without the library there is nothing to quieten.
extern "C" void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

void quieten_sound_library() {
    static const bool done = [] {
        void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!lib) return false;
        using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
        using SetHandler = int (*)(Handler);
        auto set = reinterpret_cast<SetHandler>(dlsym(lib, "snd_lib_error_set_handler"));
        if (set) set(quiet_alsa);
        return set != nullptr;  // the library stays loaded: SDL uses the same copy
    }();
    (void)done;
}
#else
void quieten_sound_library() {}
#endif

}  // namespace

AudioMixer::AudioMixer() {
    quieten_sound_library();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            spdlog::warn("no sound device found, so the game plays muted");
            spdlog::debug("sound: {}", SDL_GetError());
            return;
        }
        started_subsystem_ = true;
    }
    if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
        spdlog::warn("no sound device found, so the game plays muted");
        spdlog::debug("sound: {}", Mix_GetError());
        return;
    }
    Mix_AllocateChannels(mixer_channels);
    open_ = true;
}

AudioMixer::~AudioMixer() {
    if (open_) {
        Mix_HaltChannel(-1);
        chunks_.clear();
        Mix_CloseAudio();
    }
    if (started_subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int AudioMixer::playing() const { return open_ ? Mix_Playing(-1) : 0; }

void AudioMixer::halt_all() {
    if (open_) Mix_HaltChannel(-1);
    sources_.clear();
}

Mix_Chunk* AudioMixer::chunk(engine::Engine& engine, const std::string& clip) {
    if (auto it = chunks_.find(clip); it != chunks_.end()) return it->second.get();
    if (failed_.count(clip)) return nullptr;
    const auto found = engine.resources().find_sound(clip);
    if (!found) {
        spdlog::error("{}", found.error);
        failed_.insert(clip);
        return nullptr;
    }
    ChunkPtr c(Mix_LoadWAV(found.file.c_str()));
    if (!c) {
        spdlog::error("cannot read sound \"{}\" ({}): {}", clip, found.file.string(), Mix_GetError());
        failed_.insert(clip);
        return nullptr;
    }
    return chunks_.emplace(clip, std::move(c)).first->second.get();
}

void AudioMixer::update(engine::Engine& engine) {
    if (!engine.has_scene_loaded()) {
        halt_all();
        return;
    }
    engine::Scene& scene = engine.scene();
    if (scene.generation() != generation_) {
        // Another scene: its sources are new objects, even where an address repeats.
        halt_all();
        generation_ = scene.generation();
    }
    for (auto& [src, t] : sources_) t.seen = false;

    for (engine::AudioSource* src : scene.find_components<engine::AudioSource>(true)) {
        auto [it, fresh] = sources_.try_emplace(src);
        Tracked& t = it->second;
        t.seen = true;
        // A new source at the address of a freed one counts from zero again.
        if (fresh || src->play_count() < t.plays) t.plays = 0;
        // A channel that finished may have been handed to another sound since.
        if (t.channel >= 0 && open_ && !Mix_Playing(t.channel)) t.channel = -1;

        const bool restart = src->play_count() > t.plays;
        t.plays = src->play_count();
        const bool should_play = src->is_active_and_enabled() && src->is_playing();
        const int volume = std::clamp(static_cast<int>(std::lround(src->volume * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);

        if (t.channel >= 0 && (restart || !should_play)) {
            Mix_HaltChannel(t.channel);
            t.channel = -1;
        }
        // A looping sound that lost its channel (or was made while the scene was hidden) starts again.
        const bool resume = src->loop && t.channel < 0;
        // A play() of a sound that cannot be found is reported (once), even though
        // the source stops at once for want of a length.
        Mix_Chunk* c = (restart || resume) && open_ && !src->clip.empty() ? chunk(engine, src->clip) : nullptr;
        if ((restart || resume) && should_play && c) {
            const int ch = Mix_PlayChannel(-1, c, src->loop ? -1 : 0);
            if (ch >= 0) {
                for (auto& [other, ot] : sources_)
                    if (ot.channel == ch) ot.channel = -1;
                t.channel = ch;
            }
        }
        if (t.channel >= 0) Mix_Volume(t.channel, volume);  // 0 is silent
        src->channel = t.channel;
    }
    for (auto it = sources_.begin(); it != sources_.end();) {
        if (!it->second.seen) {
            if (it->second.channel >= 0 && open_) Mix_HaltChannel(it->second.channel);
            it = sources_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace sdl
