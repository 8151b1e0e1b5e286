#pragma once
// The cloud backend and the room service the game talks to. With no address
// configured the game uses this machine's own services (platform/machine): one
// padlark-server on loopback that every copy of the game the user runs here
// shares, so two copies meet with no set-up. They are looked for (and started)
// by the first call that needs them, off the main thread, so a game that never
// goes online never starts them.
#include <memory>
#include <string>

namespace engine {
class Engine;
}

namespace padlark {

class GameServices {
public:
    GameServices();
    ~GameServices();
    GameServices(const GameServices&) = delete;
    GameServices& operator=(const GameServices&) = delete;

    // Sets up the clients (and the machine's services' on-demand start) for
    // `engine`, which must outlive this object. `config_file` (may be empty) is
    // the settings file laid over the defaults, which services started now read too.
    void start(engine::Engine& engine, const std::string& config_file = {});

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace padlark
