#pragma once
// How the account components reach the cloud backend, and the value of
// "Player1" that means nobody is signed in.
#include <string>
#include <string_view>

namespace backend {
class Client;
}
namespace engine {
class Engine;
class PreferenceStore;
}  // namespace engine

namespace accounts {

// Read for "Player1" where the menu must tell that nobody is signed in. The
// backend refuses every user name with a ':' in it, so no account can ever be
// called this.
inline constexpr std::string_view NobodySignedIn = ":nobody signed in:";

bool player1_signed_in(const engine::PreferenceStore& prefs);

// The game's backend client (set by the program's main; tests set their own),
// initialised with the app's key pair from the settings. Null when the game
// runs without one: calls are then skipped and the busy limit reports them.
backend::Client* client(engine::Engine& engine);

// Makes player 1 the acting user of calls that name nobody (queues, pushes),
// after a login of either player.
void act_as_player1(engine::Engine& engine);

}  // namespace accounts
