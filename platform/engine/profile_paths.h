#pragma once
// Where a player's data lives on this device: the preference store and the
// saved games. `--profile DIR` picks another folder, so two copies of the game
// can run side by side.
#include <string>
#include <string_view>

namespace engine {

// $XDG_DATA_HOME/<name>, or ~/.local/share/<name> when that is unset (or not
// an absolute path, which the XDG rules say to ignore).
std::string user_data_dir(std::string_view name);

// user_data_dir("padlark").
std::string default_profile_dir();

}  // namespace engine
