// A headless script (padlark --headless --script FILE) run by the script runner
// on a fresh launch of the game, then the whole state dumped as JSON, as the
// script's "dump" does.
//
// The runner does what a script says, so a script can ask for hours of game
// time or real time, or write a dump to any file: those inputs are skipped
// here (the cost and the file are what the script asked for, not a fault).
#include <spdlog/spdlog.h>

#include <cmath>
#include <sstream>

#include "fuzz/fuzz_support.h"
#include "fuzz/game_launch.h"
#include "platform/engine/script_runner.h"
#include "platform/engine/state_dump.h"

namespace {

// False for a script whose waits, frames or steps add up past what one input
// may cost, or that sleeps in real time or writes a file.
bool affordable(const std::string& script) {
    double seconds = 0, frames = 0;
    std::istringstream lines(script);
    std::string line;
    while (std::getline(lines, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        std::istringstream in(line);
        std::string cmd, arg, more;
        in >> cmd >> arg >> more;
        if (cmd == "realtime" || cmd == "await") return false;
        if (cmd == "dump" && !arg.empty()) return false;
        const double v = arg.empty() ? 0 : std::strtod(arg.c_str(), nullptr);
        if (!std::isfinite(v)) return false;
        if (cmd == "wait") seconds += std::fabs(v);
        if (cmd == "frames" || cmd == "steps") frames += std::fabs(v);
        if (cmd == "tap" || cmd == "key" || cmd == "secondary") frames += 1;
    }
    return seconds <= 20 && frames <= 600;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!std::getenv("FUZZ_LOG")) spdlog::set_level(spdlog::level::off);  // FUZZ_LOG=1 shows the log
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string script(reinterpret_cast<const char*>(data), size);
    if (size > 16 * 1024 || !affordable(script)) return 0;

    auto eng = fuzz::launch_game("");
    eng->load_scene("_PlayingMode");
    std::ostringstream dumps;
    engine::ScriptOptions options;
    options.out = &dumps;
    engine::ScriptRunner runner(*eng, options);
    std::istringstream in(script);
    const engine::ScriptResult result = runner.run(in);
    if (!result.ok) fuzz::check(result.line > 0 && !result.message.empty(), "a refused line is named with its reason");
    (void)engine::dump_state_text(*eng);
    return 0;
}
