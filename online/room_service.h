#pragma once
// The room client a game's online components share, and where they get the
// session token the room service checks at connect. The program (or a test)
// makes the client, which must outlive the game's scenes, and installs it in
// the game; components reach the one of the game they run in.
#include <functional>
#include <string>

namespace engine {
class GameContext;
}
namespace rooms {
class RoomClient;
}
namespace backend {
class Client;
}

namespace online {

struct RoomService {
    // Makes the client on first use (its I/O thread starts then), so a game
    // that never goes online never starts one.
    std::function<rooms::RoomClient*()> client_source;
    // The session token of a user signed in on this device; empty when none.
    std::function<std::string(const std::string& user)> session_token;
    // The backend client of this game (null: the program's shared one).
    backend::Client* backend = nullptr;
    // The app's key pair the client is initialised with.
    std::string api_key, secret_key;

    rooms::RoomClient* client() {
        if (!client_ && client_source) client_ = client_source();
        return client_;
    }
    // The client if one was made; never makes one.
    rooms::RoomClient* existing_client() const { return client_; }

private:
    rooms::RoomClient* client_ = nullptr;
};

// The active game's room service; client() is null when none is installed.
RoomService& room_service();
void install_room_service(engine::GameContext& context, RoomService service);

}  // namespace online
