#pragma once
// The padlark program's command line: what each option means, its default, and
// the one-line messages for what the user got wrong. Parsing never exits the
// process; the caller returns the exit code it is given.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace padlark {

struct CommandLine {
    bool headless = false;
    double speed = 0;                    // 0: as fast as possible
    std::optional<std::uint64_t> seed;   // none: from the system
    std::string profile, config, scene, script, screenshot;
    int frames = 60;
    int width = 1280, height = 720;
    bool fullscreen = false;
    std::string log_level = "info";
};

// The levels --log-level takes, in the order --help lists them.
inline constexpr const char* log_levels[] = {"trace", "debug", "info", "warn", "error", "off"};

// Fills `line` from the arguments. Returns an exit code when the program should
// stop at once: 0 after --help (printed on `out`), 2 after a mistake (one line
// on `err`, starting "padlark: "). Returns nothing when the game should run.
std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& line, std::ostream& out,
                                      std::ostream& err);

}  // namespace padlark
