#pragma once
// The cloud backend and the room service the game talks to. With no address
// configured the game runs its own on 127.0.0.1 (the backend's store in the
// profile folder), so a single machine needs nothing else. Each embedded service
// starts on the first call that needs it, so a game that never goes online
// never starts one.
#include <memory>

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

    // Sets up the clients (and the embedded services' on-demand starts) for `engine`,
    // which must outlive this object.
    void start(engine::Engine& engine);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace padlark
