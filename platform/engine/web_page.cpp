#include "platform/engine/web_page.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace engine {
namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// The opener exits soon after handing the page to a browser; reap it off the
// main thread so it leaves no zombie behind.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child stays a zombie until we exit, which is harmless.
    }
}

}  // namespace

bool is_openable_url(const std::string& url) {
    std::string_view rest;
    if (starts_with_nocase(url, "https://")) {
        rest = std::string_view(url).substr(8);
    } else if (starts_with_nocase(url, "http://")) {
        rest = std::string_view(url).substr(7);
    } else {
        return false;
    }
    if (rest.empty()) return false;
    for (char c : url) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) return false;
    }
    return true;
}

bool open_web_page(const std::string& url) {
    if (!is_openable_url(url)) {
        spdlog::warn("web page: refusing to open '{}': only http:// and https:// addresses are opened", url);
        return false;
    }
    std::string program = "xdg-open";
    if (const char* custom = std::getenv("PADLARK_OPEN_URL_COMMAND"); custom && *custom) program = custom;

    std::vector<char*> argv = {program.data(), const_cast<char*>(url.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The headless runner may read its script from standard input; keep the
    // opener away from it.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        spdlog::warn("web page: cannot start {}: {}", program, std::strerror(rc));
        return false;
    }
    reap_later(pid);
    return true;
}

}  // namespace engine
