/*
 * Composes the path of a per-user data folder from the first absolute base among XDG_DATA_HOME,
 * HOME and the user database, falling back to the working directory; it creates nothing on disk.
 */
#include "platform/engine/profile_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace engine {
namespace {

bool usable(const char* dir) { return dir && *dir == '/'; }

}  // namespace

std::string user_data_dir(std::string_view name) {
    namespace fs = std::filesystem;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); usable(xdg)) return (fs::path(xdg) / name).string();
    const char* home = std::getenv("HOME");
    if (!usable(home)) {
        // No HOME (a bare service environment): ask the user database.
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (usable(home)) return (fs::path(home) / ".local" / "share" / name).string();
    // A hidden folder in the working directory: "padlark" becomes .padlark there.
    return (fs::current_path() / ("." + std::string(name))).string();
}

std::string default_profile_dir() { return user_data_dir("padlark"); }

}  // namespace engine
