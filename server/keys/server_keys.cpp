/*
 * Judges whether the server-only keys are fit for use and makes random ones for a single machine.
 * Both jobs rest on is_development_value(): refuse_to_serve() turns the unfit keys into an error
 * text for an address that is not loopback, while use_machine_keys() fills them from a key file
 * that it first creates or completes. Errors travel as strings, and an empty one means success.
 */
#include "server/keys/server_keys.h"

#include "platform/settings/settings.h"

#include <sodium.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace server_keys {

const std::vector<std::string>& server_only_settings() {
    static const std::vector<std::string> keys = {"server.sessionKey", "server.socialProviderKey", "server.voucherKey"};
    return keys;
}

// The 64 hex digits of random_key() pass: they are long enough, and neither marker can be spelled
// in hex.
bool is_development_value(std::string_view value) {
    return value.size() < 32 || value.substr(0, 4) == "dev-" || value.find("change-me") != std::string_view::npos;
}

std::vector<std::string> development_keys(const settings::Settings& settings) {
    std::vector<std::string> out;
    for (const auto& key : server_only_settings())
        if (is_development_value(settings.get_text(key))) out.push_back(key);
    return out;
}

bool is_loopback(std::string_view address) {
    if (address == "localhost" || address == "::1" || address == "[::1]") return true;
    return address.substr(0, 4) == "127.";
}

std::string refuse_to_serve(const settings::Settings& settings, std::string_view address) {
    if (is_loopback(address)) return {};
    const auto keys = development_keys(settings);
    if (keys.empty()) return {};
    std::string names;
    for (const auto& k : keys) names += (names.empty() ? "" : ", ") + k;
    return "refusing to listen on " + std::string(address) + " with the development value of " + names +
           ": anyone could sign in as any player. Set each to a random secret of at least 32 characters in the "
           "file given with --config, or in the environment (" +
           settings::settings_env_name(keys.front()) + "=...), e.g. with `openssl rand -hex 32`";
}

namespace {

std::string random_key() {
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits for each of the 32 bytes plus the closing zero: 65 characters, 64 of them the
    // key.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

// Writes `text` to `path` readable by its owner only, durably, replacing it whole.
std::string write_private(const std::filesystem::path& path, const std::string& text) {
    // Beside the target, so rename() stays within one filesystem and readers see either the old
    // file or the new one.
    const auto tmp = path.string() + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write " + tmp;
    // Synced before the rename, or a crash could leave the final name on incomplete data. A short
    // write counts as failure.
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) return "cannot write " + path.string();
    return {};
}

}  // namespace

std::string use_machine_keys(settings::Settings& settings, const std::string& folder) {
    if (development_keys(settings).empty()) return {};
    if (sodium_init() < 0) return "no random source";
    std::error_code ec;
    // The error is not looked at here: without the folder, write_private() fails below and reports
    // it.
    std::filesystem::create_directories(folder, ec);
    const auto path = std::filesystem::path(folder) / "server-keys.toml";

    settings::Settings kept;
    if (std::filesystem::exists(path)) {
        if (auto error = kept.load_file(path.string()); !error.empty()) return error;
    }
    bool changed = false;
    for (const auto& key : server_only_settings()) {
        // A good key in the file stays as it is; only missing or unfit ones are made, so keys last
        // from run to run.
        if (is_development_value(kept.get_text(key))) {
            kept.set(key, random_key());
            changed = true;
        }
    }
    if (changed) {
        std::string text = "# Keys of this machine's own Padlark services, made on first run. Keep private.\n[server]\n";
        // The table header already says "server", so "server.sessionKey" is written as
        // "sessionKey".
        for (const auto& key : server_only_settings())
            text += key.substr(key.find('.') + 1) + " = \"" + kept.get_text(key) + "\"\n";
        if (auto error = write_private(path, text); !error.empty()) return error;
    }
    // Comes after the write, so no new key is used before it is on disk.
    for (const auto& key : server_only_settings())
        if (is_development_value(settings.get_text(key))) settings.set(key, kept.get_text(key));
    return {};
}

}  // namespace server_keys
