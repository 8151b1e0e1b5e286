/*
 * Turns the arguments into a CommandLine, or into an exit code and a message. CLI11 separates
 * options from values; numbers, the size and the log level arrive as text and are checked here, so
 * that a message can name the option and quote what was typed. An empty result means go on, 0 that
 * help was printed, 2 that the arguments were refused. The first failure ends the parse, so line
 * may be partly filled when 2 comes back.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

namespace padlark {

namespace {

constexpr const char* hint = " (padlark --help lists the options)";

// The whole text must be digits: "12a" and " 12" fail, and so does a value too large for 64 bits.
// A refused "12a" still leaves 12 in out, so callers use it only on success.
bool whole_number(const std::string& text, std::uint64_t& out) {
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size();
}

// from_chars also reads "inf" and "nan", which the isfinite test turns away; exponents such as
// "1e2" pass.
bool plain_number(const std::string& text, double& out) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc{} && end == text.data() + text.size() && std::isfinite(out);
}

// Splits at the first x: "1280x720" gives 1280 and 720, while "1x2x3" fails on "2x3" and "x720" on
// its empty width. The limits are tested on the 64-bit values before the casts, and w and h are
// written only on success.
bool size_text(const std::string& text, int& w, int& h) {
    const auto x = text.find('x');
    if (x == std::string::npos) return false;
    std::uint64_t a = 0, b = 0;
    if (!whole_number(text.substr(0, x), a) || !whole_number(text.substr(x + 1), b)) return false;
    if (a < 1 || b < 1 || a > 8192 || b > 8192) return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The option a CLI11 message is about ("--scene: 1 required TEXT missing").
std::string option_of(const std::string& message) {
    const auto colon = message.find(':');
    return colon == std::string::npos ? std::string() : message.substr(0, colon);
}

}  // namespace

std::optional<int> parse_command_line(int argc, const char* const* argv, CommandLine& line, std::ostream& out,
                                      std::ostream& err) {
    // An empty seed, speed or frames means not given and leaves line's own value. The size has its
    // default here, so it goes through the same check either way.
    std::string seed, speed, frames, size = "1280x720", log_level = line.log_level;
    CLI::App app{"Padlark: frogs, lily pads and an island. Opens a window unless --headless or --screenshot."};
    // Unknown arguments are collected instead of thrown, which lets the loop after the parse word
    // their messages.
    app.allow_extras();
    app.add_flag("--headless", line.headless, "run without a window (default: a 1280x720 window)");
    app.add_option("--script", line.script, "headless: run this script, - for standard input (default: none)")
        ->type_name("FILE");
    app.add_option("--speed", speed, "headless: pace at X times real time (default: 0, as fast as possible)")
        ->type_name("X");
    app.add_option("--seed", seed, "seed of the one random source; 0 draws one from the system (default: 0)")->type_name("N");
    app.add_option("--profile", line.profile,
                   "profile folder: preferences and saved games (default: ~/.local/share/padlark)")
        ->type_name("DIR");
    app.add_option("--config", line.config, "settings file laid over config/padlark.toml (default: none)")
        ->type_name("FILE");
    app.add_option("--scene", line.scene, "scene to start in (default: _PlayingMode, the menu)")->type_name("NAME");
    app.add_option("--screenshot", line.screenshot,
                   "render frames offscreen and write this PNG, after --script if given (default: none)")
        ->type_name("FILE");
    app.add_option("--frames", frames, "frames to run before a screenshot (default: 60)")->type_name("N");
    app.add_option("--size", size, "window or screenshot size (default: 1280x720)")->type_name("WxH");
    app.add_flag("--fullscreen", line.fullscreen, "start in fullscreen (default: a window; F11 toggles)");
    app.add_option("--log-level", log_level,
                   "trace, debug, info, warn, error or off; the log goes to standard error (default: info)")
        ->type_name("LEVEL");

    try {
        // Both help classes derive from ParseError, so their handlers must come first or asking
        // for help would end as an error.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& e) {
        const std::string what = e.what();
        const std::string option = option_of(what);
        // A message that begins with an option is cut down to its name: "--scene: 1 required TEXT
        // missing" becomes "--scene needs a value". Others are passed on whole.
        if (!option.empty() && option.rfind("--", 0) == 0) err << "padlark: " << option << " needs a value" << hint << "\n";
        else err << "padlark: " << what << hint << "\n";
        return 2;
    }
    for (const std::string& extra : app.remaining()) {
        // Only the first leftover is reported. A lone "-" has size 1 and counts as an unexpected
        // argument, not as an option.
        if (extra.rfind("-", 0) == 0 && extra.size() > 1) err << "padlark: unknown option " << extra << hint << "\n";
        else err << "padlark: unexpected argument " << quoted(extra) << hint << "\n";
        return 2;
    }

    if (!seed.empty()) {
        std::uint64_t n = 0;
        if (!whole_number(seed, n)) {
            err << "padlark: --seed needs a whole number from 0 to " << std::numeric_limits<std::uint64_t>::max()
                << ", not " << quoted(seed) << "\n";
            return 2;
        }
        line.seed = n;
    }
    // 0 and 0.01 pass; 0.005, -1 and 1001 are refused.
    if (!speed.empty()) {
        double x = 0;
        // A pace far below real time would ask for sleeps longer than a clock can count.
        if (!plain_number(speed, x) || (x != 0 && (x < 0.01 || x > 1000))) {
            err << "padlark: --speed needs 0 (as fast as possible) or a number from 0.01 to 1000, not "
                << quoted(speed) << "\n";
            return 2;
        }
        line.speed = x;
    }
    if (!frames.empty()) {
        std::uint64_t n = 0;
        // The upper limit also keeps the cast to int below in range.
        if (!whole_number(frames, n) || n < 1 || n > 1'000'000) {
            err << "padlark: --frames needs a whole number from 1 to 1000000, not " << quoted(frames) << "\n";
            return 2;
        }
        line.frames = static_cast<int>(n);
    }
    if (!size_text(size, line.width, line.height)) {
        err << "padlark: --size needs WIDTHxHEIGHT in pixels, each 1 to 8192 (like 1280x720), not " << quoted(size)
            << "\n";
        return 2;
    }
    bool known = false;
    // Compares the text exactly, so "INFO" is refused.
    for (const char* level : log_levels) known = known || log_level == level;
    if (!known) {
        err << "padlark: --log-level needs one of trace, debug, info, warn, error, off, not " << quoted(log_level)
            << "\n";
        return 2;
    }
    // Stored only once it is known to be in the list; a refused level leaves line's former one in
    // place.
    line.log_level = log_level;
    return std::nullopt;
}

}  // namespace padlark
