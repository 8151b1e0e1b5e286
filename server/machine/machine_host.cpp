#include "server/machine/machine_host.h"

namespace machine {

namespace {

// How often the server looks whether a game copy still uses it.
constexpr std::chrono::milliseconds poll_interval{100};

}  // namespace

MachineHost::MachineHost(std::string folder)
    : folder_(std::move(folder)),
      server_lock_(server_lock_path(folder_)),
      users_lock_(users_lock_path(folder_)) {}

std::unique_ptr<MachineHost> MachineHost::claim(const std::string& folder, std::string& error) {
    if (error = prepare_folder(folder); !error.empty()) return nullptr;
    std::unique_ptr<MachineHost> host(new MachineHost(folder));
    for (const LockFile* lock : {&host->server_lock_, &host->users_lock_})
        if (!lock->is_open()) {
            error = lock->error();
            return nullptr;
        }
    if (!host->server_lock_.try_lock(LockFile::Kind::exclusive)) {
        error = "another padlark-server already serves " + folder;
        if (const auto m = read_meeting(folder)) error += " (process " + std::to_string(m->pid) + ")";
        return nullptr;
    }
    // Nobody served the folder until now: whatever meeting file is there is stale.
    remove_meeting(folder);
    return host;
}

bool MachineHost::publish(const Meeting& meeting, std::string& error) {
    error = write_meeting(folder_, meeting);
    return error.empty();
}

bool MachineHost::wait_until_unused(std::chrono::milliseconds linger,
                                    const std::function<bool(std::chrono::milliseconds)>& wait_for_stop) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point unused_since = Clock::now();
    bool was_used = false;
    while (true) {
        // Exclusive only while no copy holds its shared lock; kept when leaving.
        if (users_lock_.try_lock(LockFile::Kind::exclusive)) {
            if (was_used) {
                unused_since = Clock::now();
                was_used = false;
            }
            if (Clock::now() - unused_since >= linger) return true;
            users_lock_.unlock();
        } else {
            was_used = true;
        }
        if (wait_for_stop(poll_interval)) return false;
    }
}

void MachineHost::withdraw() { remove_meeting(folder_); }

}  // namespace machine
