#pragma once
// Settings of the game and the servers: config/padlark.toml, then a file given
// on the command line, then environment variables. Keys are "section.key"
// ("app.apiKey", "backend.address"); the variable for "backend.address" is
// PADLARK_BACKEND_ADDRESS (dots become underscores, letters upper case).
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace settings {

class Settings {
public:
    // Reads a TOML file and lays its values over the ones already held.
    // Returns an error text naming the file and the fault, or empty on success.
    std::string load_file(const std::string& path);

    // Lays PADLARK_* environment variables over the values held, for every key
    // already known plus any `extra_keys`.
    void apply_environment();

    void set(std::string key, std::string value);
    std::optional<std::string> find(std::string_view key) const;
    std::string get_text(std::string_view key, std::string_view fallback = "") const;
    long long get_int(std::string_view key, long long fallback) const;
    bool get_bool(std::string_view key, bool fallback) const;

    // The default settings file of a source or installed tree.
    static std::string default_path();

    const std::map<std::string, std::string, std::less<>>& values() const { return values_; }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// Environment variable that overrides `key` ("backend.address" -> PADLARK_BACKEND_ADDRESS).
std::string settings_env_name(std::string_view key);

}  // namespace settings
