// The padlark program's command line as a user meets it: mistakes end with exit
// code 2 and one line on standard error, --help gives every default, a script's
// dump on standard output is clean JSON, and SIGTERM ends a run promptly.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/isolated_services.h"

// Runs the built program as a child process and judges it by its exit status and by what it wrote
// to standard output and standard error, captured in files in a directory made for each test.
// `run` goes through the shell and waits for the program to end by itself; `terminate_when_ready`
// spawns it directly, so that the signal reaches the program and not a shell, and passes `environ`
// on to it. Both use the same out.txt and err.txt, so a second run in a test replaces the first
// one's output.
extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Outcome {
    int code = -1;
    std::string out, err;
};

struct CommandLine : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("padlark-cli-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        isolate_machine_services();
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the program through the shell with `args` and standard input from `input`.
    Outcome run(const std::string& args, const std::string& input = "") {
        // The temporary stream closes at the end of this statement, so the input is written before
        // the shell opens it. Empty input still makes a file, and the program then meets end of
        // file at once.
        std::ofstream(dir / "in.txt") << input;
        // The paths are quoted against spaces but `args` is not: the shell splits it, so
        // "--headless extra" arrives as two arguments, and a path in it needs its own quotes, as
        // in profile().
        const std::string cmd = std::string("\"") + PADLARK_EXE + "\" " + args + " < \"" + (dir / "in.txt").string() +
                                "\" > \"" + (dir / "out.txt").string() + "\" 2> \"" + (dir / "err.txt").string() +
                                "\"";
        const int status = std::system(cmd.c_str());
        Outcome r;
        // std::system returns a wait status, not the exit code: on Linux exit code 2 arrives as
        // 512, and the macros take the 2 out of it.
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = read_file(dir / "out.txt");
        r.err = read_file(dir / "err.txt");
        return r;
    }
    std::string profile() const { return "--profile \"" + (dir / "profile").string() + "\""; }
};

TEST_F(CommandLine, MistakesEndWithCodeTwoAndOneClearLine) {
    struct Case {
        const char* args;
        const char* says;
    } cases[] = {
        {"--bogus", "padlark: unknown option --bogus"},
        {"--headless extra", "padlark: unexpected argument \"extra\""},
        {"--scene", "padlark: --scene needs a value"},
        {"--seed -1", "padlark: --seed needs a whole number from 0 to 18446744073709551615, not \"-1\""},
        {"--seed 12abc", "padlark: --seed needs a whole number"},
        {"--seed 99999999999999999999999", "padlark: --seed needs a whole number"},
        {"--speed -2", "padlark: --speed needs 0 (as fast as possible) or a number from 0.01 to 1000, not \"-2\""},
        {"--speed 5000", "padlark: --speed needs 0 (as fast as possible) or a number from 0.01 to 1000"},
        {"--speed fast", "padlark: --speed needs 0 (as fast as possible) or a number from 0.01 to 1000"},
        {"--frames 0", "padlark: --frames needs a whole number from 1 to 1000000, not \"0\""},
        {"--size 12", "padlark: --size needs WIDTHxHEIGHT in pixels"},
        {"--size 0x720", "padlark: --size needs WIDTHxHEIGHT in pixels"},
        {"--log-level loud", "padlark: --log-level needs one of trace, debug, info, warn, error, off, not \"loud\""},
        {"--headless --scene Nowhere", "padlark: unknown scene \"Nowhere\""},
    };
    for (const Case& c : cases) {
        // The profile goes first because "--scene" has to be the last word on its line; an option
        // placed after it could be taken for its value.
        const Outcome r = run(profile() + " " + c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_EQ(r.err.rfind(c.says, 0), 0u) << c.args << " said: " << r.err;
        // The first newline has to be the last character, which means exactly one line. On empty
        // text both sides are npos, as size() - 1 wraps around, so it is the check above that
        // catches silence.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.args << ": one line, said: " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(CommandLine, HelpListsEveryOptionWithItsDefault) {
    const Outcome r = run("--help");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.err, "");
    for (const char* option : {"--headless", "--script", "--speed", "--seed", "--profile", "--config", "--scene",
                               "--screenshot", "--frames", "--size", "--fullscreen", "--log-level"}) {
        // A miss has to stop the test at the assertion below, because substr throws when it is
        // given npos as the start.
        const auto at = r.out.find(std::string("  ") + option);
        ASSERT_NE(at, std::string::npos) << option;
        const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(line.find("(default: "), std::string::npos) << line;
    }
}

TEST_F(CommandLine, ADumpFromAScriptOnStandardInputIsCleanJson) {
    // The profile lookup starts this machine's services, and the game logs where they run.
    const Outcome r = run("--headless --seed 1 " + profile() + " --script -",
                          "scene _PaP_same_device_Gameplay\nframes 2\nclick UserProfilePlayer1ButtonClick\n"
                          "realtime 2\ndump\n");
    ASSERT_EQ(r.code, 0) << r.err;
    // With exceptions off, bad text gives a discarded value instead of a throw. The parser also
    // rejects text after the JSON value, so one log line before or after the dump is enough to
    // fail.
    const auto dump = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(dump.is_discarded()) << "standard output holds only the dump: " << r.out.substr(0, 300);
    EXPECT_EQ(dump["scene"], "_PaP_same_device_Gameplay");
    EXPECT_NE(r.err.find("[info] services: backend 127.0.0.1:"), std::string::npos) << "the log went to standard error";
}

// Starts the program with `args` (its log in err.txt), waits until the log shows
// `ready`, sends SIGTERM and returns the exit status and the seconds it took to end.
struct Stopped {
    // A program that could not be spawned keeps -1 here. The low seven bits of -1 are 127 and not
    // 0, so WIFEXITED is false and the SIGTERM tests stop there, before the -1 seconds could pass
    // as a quick end.
    int status = -1;
    double seconds = -1;
    std::string err;
};

Stopped terminate_when_ready(const fs::path& dir, std::vector<std::string> args, const std::string& ready,
                             std::vector<std::string> env_add = {}) {
    Stopped s;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    for (auto& e : env_add) env.push_back(e);
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // This has to come before the pointers are collected: inserting moves the strings, and a
    // pointer taken earlier would dangle. `env` is likewise complete before its own loop.
    args.insert(args.begin(), PADLARK_EXE);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string err_file = (dir / "err.txt").string(), out_file = (dir / "out.txt").string();
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Truncating matters when a test runs the program twice in one directory: the first run's log
    // must not make the second look ready.
    posix_spawn_file_actions_addopen(&fa, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, PADLARK_EXE, &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return s;
    // At most 1000 waits of 20 ms, so about 20 seconds. If the text never shows, the signal is
    // sent all the same, and a caller that depends on readiness has to look for it in the returned
    // log.
    for (int i = 0; i < 1000 && read_file(err_file).find(ready) == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    s.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.status = status;
    s.err = read_file(err_file);
    return s;
}

TEST_F(CommandLine, SigtermEndsAHeadlessRunWithItsServicesPromptly) {
    // Idle without a script, and in the middle of a long wait of a script that
    // has started this machine's services (a profile lookup is the first call).
    std::ofstream(dir / "long.script") << "scene _PaP_same_device_Gameplay\nframes 2\n"
                                          "click UserProfilePlayer1ButtonClick\nrealtime 0.5\nwait 80000\n";
    struct Case {
        std::vector<std::string> args;
        const char* ready;
    } cases[] = {
        {{"--headless"}, "running headless"},
        {{"--headless", "--speed", "1", "--script", (dir / "long.script").string()}, "services: backend"},
    };
    for (Case& c : cases) {
        c.args.insert(c.args.end(), {"--profile", (dir / "profile").string()});
        const Stopped s = terminate_when_ready(dir, c.args, c.ready);
        ASSERT_TRUE(WIFEXITED(s.status)) << s.err;
        // The program has to catch the signal and exit by itself with 128 + 15 = 143; death by the
        // signal would already fail the WIFEXITED check above.
        EXPECT_EQ(WEXITSTATUS(s.status), 128 + SIGTERM) << s.err;
        EXPECT_NE(s.err.find(c.ready), std::string::npos) << s.err;
        // Measured at about 0.06 s; the bound only leaves room for a busy machine.
        EXPECT_LT(s.seconds, 2.0) << s.err;
    }
}

TEST_F(CommandLine, SigtermClosesTheWindowPromptly) {
    const Stopped s = terminate_when_ready(dir, {"--profile", (dir / "profile").string()}, "window ",
                                           {"SDL_VIDEODRIVER=offscreen", "SDL_RENDER_DRIVER=software",
                                            "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(WIFEXITED(s.status)) << s.err;
    EXPECT_EQ(WEXITSTATUS(s.status), 128 + SIGTERM) << s.err;
    EXPECT_LT(s.seconds, 2.0) << s.err;
}

TEST_F(CommandLine, WithoutASoundDeviceTheGameSaysSoOnceInItsOwnWords) {
    // ALSA with a device name it does not know fails as on a machine without a
    // sound card, and the library has its own lines to say about it.
    const Stopped s = terminate_when_ready(dir, {"--profile", (dir / "profile").string()}, "window ",
                                           {"SDL_VIDEODRIVER=offscreen", "SDL_RENDER_DRIVER=software",
                                            "SDL_AUDIODRIVER=alsa", "AUDIODEV=padlark-no-such-device"});
    int sound_lines = 0;
    std::istringstream err(s.err);
    for (std::string line; std::getline(err, line);) {
        if (line.find("sound") != std::string::npos) ++sound_lines;
        // Messages of the ALSA library start with "ALSA lib", so a bracket at position 0 keeps
        // them apart from the game's log lines.
        EXPECT_EQ(line.rfind("[", 0), 0u) << "only the game's own log lines: " << line;
    }
    EXPECT_EQ(sound_lines, 1) << s.err;
    EXPECT_NE(s.err.find("no sound device found, so the game plays muted"), std::string::npos) << s.err;
}

}  // namespace
