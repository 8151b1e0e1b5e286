#pragma once
// The keys only the servers hold: server.sessionKey (session tokens),
// server.socialProviderKey (social access tokens) and server.voucherKey (the
// room service's vouchers). Whoever knows one can sign in as any player, so the
// values published in config/padlark.toml serve development on one machine only:
//
//   - padlark-server refuses to listen on anything but loopback while one of
//     them has its development value, and names the setting to change;
//   - this machine's services (loopback; padlark-server --machine-services)
//     use random keys made on first run and kept in their folder, never the
//     published ones.
//
// The app's apiKey and secretKey are not among them: they ship in every copy
// of the game and only name the app.
#include <string>
#include <string_view>
#include <vector>

namespace settings {
class Settings;
}

namespace server_keys {

// The settings that hold only servers' keys.
const std::vector<std::string>& server_only_settings();

// True for a value no production server may use: empty, shorter than 32
// characters, or marked as a development value ("dev-" first or "change-me" in it).
bool is_development_value(std::string_view value);

// The server-only settings of `settings` that hold a development value.
std::vector<std::string> development_keys(const settings::Settings& settings);

// True for 127.0.0.0/8, ::1 and "localhost".
bool is_loopback(std::string_view address);

// Empty when `settings` may serve on `address`; otherwise the reason, naming
// each setting to change.
std::string refuse_to_serve(const settings::Settings& settings, std::string_view address);

// Replaces every development value among the server-only keys of `settings`
// by a random key of this machine, kept in `folder`/server-keys.toml (made on
// first use, readable by its owner only). Keys set to real values are kept.
// Returns an error text, or empty.
std::string use_machine_keys(settings::Settings& settings, const std::string& folder);

}  // namespace server_keys
