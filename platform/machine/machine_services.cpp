/*
 * Finds the server that serves this machine's meeting folder, or starts one, and answers with its
 * two addresses. addresses() runs the search once under a mutex and keeps the outcome, a failure
 * included. Three lock files order the work: the users lock is held shared while this copy uses
 * the services, the start lock is held while one copy looks and starts, and the server lock is
 * only probed to learn whether a server runs. A started server is not talked to directly; its
 * addresses are read from the meeting file.
 */
#include "platform/machine/machine_services.h"

#include <spdlog/spdlog.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "platform/engine/profile_paths.h"

extern char** environ;

namespace machine {

namespace fs = std::filesystem;

namespace {

// Takes the folder from the link to the running executable, so the result does not depend on the
// current directory. If the link cannot be read, the bare name is returned.
std::string program_beside_this_one(const char* name) {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(name) : (self.parent_path() / name).string();
}

// Starts the server in a session of its own (a Ctrl-C to the game's terminal
// does not reach it), its output in the folder's log. Returns its id, or 0.
pid_t spawn_server(const ServicesOptions& o, std::string& error) {
    std::vector<std::string> args{o.program,
                                  "--machine-services",
                                  o.folder,
                                  "--port",
                                  std::to_string(o.backend_port),
                                  "--rooms-port",
                                  std::to_string(o.rooms_port),
                                  "--linger",
                                  std::to_string(o.linger_seconds)};
    if (!o.config_file.empty()) {
        args.emplace_back("--config");
        args.emplace_back(o.config_file);
    }
    // These pointers lead into the strings of args, so args must be complete by now: a later
    // insertion could reallocate it and leave them dangling.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string log = log_path(o.folder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child performs these actions in the order they are added, so the log must be standard
    // output before it is duplicated to standard error. O_TRUNC empties the log at each start.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A child inherits the signal mask of the calling thread; the empty set keeps signals blocked
    // here from staying blocked in the server.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, o.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so the message is made from rc and not from
    // errno.
    if (rc != 0) {
        error = "cannot start " + o.program + ": " + std::strerror(rc);
        return 0;
    }
    return pid;
}

ServiceAddresses failed(std::string why) {
    ServiceAddresses a;
    a.error = std::move(why);
    return a;
}

}  // namespace

ServicesOptions machine_services_options(const settings::Settings& s, const std::string& config_file) {
    ServicesOptions o;
    o.folder = s.get_text("services.dataDir");
    if (o.folder.empty()) o.folder = engine::user_data_dir("padlark-services");
    o.program = s.get_text("services.program");
    if (o.program.empty()) o.program = program_beside_this_one("padlark-server");
    o.backend_port = static_cast<int>(s.get_int("services.backendPort", o.backend_port));
    o.rooms_port = static_cast<int>(s.get_int("services.roomsPort", o.rooms_port));
    o.linger_seconds = static_cast<int>(s.get_int("services.lingerSeconds", o.linger_seconds));
    o.config_file = config_file;
    return o;
}

MachineServices::MachineServices(ServicesOptions options) : options_(std::move(options)) {}

MachineServices::~MachineServices() = default;

// Takes no lock: addresses() holds the mutex during the whole search, so waiting for it here would
// defeat the cancelling. The waits poll the flag instead.
void MachineServices::cancel() { cancelled_ = true; }

ServiceAddresses MachineServices::addresses() {
    std::lock_guard lock(mutex_);
    if (!answered_) {
        answer_ = find_or_start();
        answered_ = true;
        if (!answer_.error.empty()) {
            // Cancelled: the program is ending, nothing to tell.
            if (!cancelled_) spdlog::error("services: none for this game: {}", answer_.error);
            // After a failure this copy must not go on counting as a user of the services.
            users_lock_.reset();
        } else {
            spdlog::info("services: backend {}, rooms {} ({} this machine's services in {})", answer_.backend,
                         answer_.rooms, answer_.started ? "started" : "joined", options_.folder);
        }
    }
    return answer_;
}

ServiceAddresses MachineServices::find_or_start() {
    const ServicesOptions& o = options_;
    if (auto error = prepare_folder(o.folder); !error.empty()) return failed(error);
    const auto give_up = [this] { return cancelled_.load(); };
    // Shared first: from now on the services cannot leave under this copy. A
    // server on its way out holds this lock for the moment it takes to leave.
    users_lock_ = std::make_unique<LockFile>(users_lock_path(o.folder));
    if (!users_lock_->is_open()) return failed(users_lock_->error());
    if (!users_lock_->lock_within(LockFile::Kind::shared, o.start_timeout, give_up))
        return failed(cancelled_ ? "cancelled" : "the services in " + o.folder + " did not finish leaving");
    // One copy at a time looks and starts, so two copies starting at once start one server.
    LockFile start_lock(start_lock_path(o.folder));
    if (!start_lock.lock_within(LockFile::Kind::exclusive, o.start_timeout, give_up))
        return failed(cancelled_ ? "cancelled" : "another copy of the game kept starting the services");
    LockFile server_lock(server_lock_path(o.folder));
    if (!server_lock.is_open()) return failed(server_lock.error());

    // Counted only once both locks are held, so with the default of 10 s a call can wait for three
    // such periods, about 30 s.
    const auto deadline = std::chrono::steady_clock::now() + o.start_timeout;
    pid_t child = 0;
    bool child_ended = false;
    while (true) {
        if (server_lock.held_by_another(LockFile::Kind::exclusive)) {
            // Somebody serves the folder; its meeting file appears once it listens.
            if (const auto m = read_meeting(o.folder); m && process_exists(m->pid)) {
                ServiceAddresses a;
                a.backend = m->backend;
                a.rooms = m->rooms;
                // Another server may have taken the folder before our child did; then the
                // published id differs and the answer says joined, not started.
                a.started = child != 0 && m->pid == child;
                return a;
            }
        } else if (child == 0) {
            // Reached only while nobody holds the server lock and no child was started, so one
            // call spawns at most one server.
            std::string error;
            child = spawn_server(o, error);
            if (child == 0) return failed(error);
        } else if (child_ended) {
            return failed(o.program + " ended at once; see " + log_path(o.folder));
        }
        // WNOHANG lets the loop go on while the child runs. Once the child is reaped it is not
        // waited for again, as its id may then belong to another process.
        if (child != 0 && !child_ended) {
            int status = 0;
            // An early end: it failed, or another server took the folder first (looked at above).
            child_ended = ::waitpid(child, &status, WNOHANG) == child;
        }
        if (cancelled_) return failed("cancelled");
        if (std::chrono::steady_clock::now() >= deadline)
            return failed("the services did not start within " + std::to_string(o.start_timeout.count()) +
                          " ms; see " + log_path(o.folder));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace machine
