// The padlark program as a whole process, the way a user or a test runs it:
//   - headless start-up with a script that only quits (a profile folder used
//     before, and a new one): target under 10 ms;
//   - the whole scripted same-device game (tests/scenes/full_game.script, 88 s
//     of play), reported as game time ÷ wall time: target 3,000× or more; with
//     this machine's services already running (another copy of the game, or a
//     run a moment ago), and with none running (each run starts them anew, in
//     a new folder: a first run on this machine).
// Wall time of the child process from spawn to exit. The runs meet services of
// the benchmark's own (a temporary folder, free ports), never the user's.
// Services a run started stay for their linger after it (in the background:
// they cost the run itself nothing but a spawn).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string source_dir = PADLARK_SOURCE_DIR;

std::string new_profile() {
    std::string templ = (fs::temp_directory_path() / "padlark-bench-XXXXXX").string();
    if (!::mkdtemp(templ.data())) return {};
    return templ;
}

// Runs padlark with `args`, standard output into `out_file` (its log nowhere); returns the exit status.
int run_padlark(const std::vector<std::string>& args, const std::string& out_file) {
    std::vector<std::string> all{PADLARK_PROGRAM};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The program's log would bury the benchmark's table.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Points the runs at services in `folder` that stay `linger` seconds once unused.
void use_services(const std::string& folder, int linger) {
    ::setenv("PADLARK_SERVICES_DATADIR", folder.c_str(), 1);
    ::setenv("PADLARK_SERVICES_BACKENDPORT", "0", 1);
    ::setenv("PADLARK_SERVICES_ROOMSPORT", "0", 1);
    ::setenv("PADLARK_SERVICES_LINGERSECONDS", std::to_string(linger).c_str(), 1);
    ::unsetenv("PADLARK_BACKEND_ADDRESS");
    ::unsetenv("PADLARK_ROOMS_ADDRESS");
}

std::string quit_script() {
    const auto path = fs::temp_directory_path() / "padlark-bench-quit.script";
    std::ofstream(path) << "quit\n";
    return path.string();
}

// A quit-only run goes nowhere near the services; were it to, never the user's.
std::string unused_services() { return (fs::temp_directory_path() / "padlark-bench-services-unused").string(); }

void BM_HeadlessStartupAndQuit_ProfileUsedBefore(benchmark::State& state) {
    use_services(unused_services(), 0);
    const std::string profile = new_profile(), script = quit_script();
    const std::vector<std::string> args{"--headless", "--profile", profile, "--script", script};
    if (run_padlark(args, "/dev/null") != 0) state.SkipWithError("padlark failed");
    for (auto _ : state)
        if (run_padlark(args, "/dev/null") != 0) state.SkipWithError("padlark failed");
    fs::remove_all(profile);
}
BENCHMARK(BM_HeadlessStartupAndQuit_ProfileUsedBefore)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HeadlessStartupAndQuit_NewProfile(benchmark::State& state) {
    use_services(unused_services(), 0);
    const std::string script = quit_script();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string profile = new_profile();
        state.ResumeTiming();
        if (run_padlark({"--headless", "--profile", profile, "--script", script}, "/dev/null") != 0)
            state.SkipWithError("padlark failed");
        state.PauseTiming();
        fs::remove_all(profile);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeadlessStartupAndQuit_NewProfile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The game time the final dump reports.
double dumped_game_time(const std::string& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    const auto start = s.find('{');
    if (start == std::string::npos) return 0;
    const auto j = nlohmann::json::parse(s.substr(start), nullptr, false);
    return j.is_object() && j.contains("time") ? j["time"].get<double>() : 0;
}

// Runs the scripted game once per iteration; `fresh_services` gives each run a
// new services folder (none running, no store yet).
void whole_scripted_game(benchmark::State& state, bool fresh_services) {
    const std::string script = source_dir + "/tests/scenes/full_game.script";
    const std::string out = (fs::temp_directory_path() / ("padlark-bench-game-" + std::to_string(::getpid()))).string();
    const std::string services = new_profile();
    std::vector<std::string> folders;
    if (!fresh_services) {
        // Started by a first run, then running for every timed one.
        use_services(services, 10);
        const std::string profile = new_profile();
        if (run_padlark({"--headless", "--seed", "1", "--profile", profile, "--script", script}, out) != 0)
            state.SkipWithError("padlark failed");
        fs::remove_all(profile);
    }
    double game_seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string profile = new_profile();
        if (fresh_services) {
            folders.push_back(services + "/" + std::to_string(folders.size()));
            use_services(folders.back(), 0);
        }
        state.ResumeTiming();
        if (run_padlark({"--headless", "--seed", "1", "--profile", profile, "--script", script}, out) != 0)
            state.SkipWithError("padlark failed");
        state.PauseTiming();
        game_seconds += dumped_game_time(out);
        fs::remove_all(profile);
        state.ResumeTiming();
    }
    fs::remove(out);
    // Game seconds per wall second: the speed-up over real time.
    state.counters["x_real_time"] = benchmark::Counter(game_seconds, benchmark::Counter::kIsRate);
    // The services still running leave on their own; their folders go now.
    fs::remove_all(services);
}

void BM_WholeScriptedSameDeviceGame(benchmark::State& state) { whole_scripted_game(state, false); }
BENCHMARK(BM_WholeScriptedSameDeviceGame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WholeScriptedSameDeviceGame_NoServicesRunning(benchmark::State& state) { whole_scripted_game(state, true); }
BENCHMARK(BM_WholeScriptedSameDeviceGame_NoServicesRunning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
