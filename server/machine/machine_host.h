#pragma once
// The serving side of the machine's meeting folder (protocol/machine_meeting.h):
// padlark-server --machine-services DIR claims DIR, starts its services, tells
// the game copies where they listen, and leaves once no copy has used them for
// a while.
//
//   std::string error;
//   auto host = MachineHost::claim(dir, error);   // null: another process serves dir
//   ... start the services ...
//   host->publish({getpid(), backend_address, rooms_address}, error);
//   host->wait_until_unused(linger, wait_for_stop);
//   host->withdraw();                              // then stop the services
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "protocol/machine_meeting.h"

namespace machine {

class MachineHost {
public:
    // Null (with `error` set) when the folder cannot be used or another process
    // serves it. A meeting file left by a server that died is taken away.
    static std::unique_ptr<MachineHost> claim(const std::string& folder, std::string& error);

    const std::string& folder() const { return folder_; }

    bool publish(const Meeting& meeting, std::string& error);

    // Returns once no game copy has used the services for `linger`, holding the
    // users' lock so that none can start using them any more, or when
    // `wait_for_stop(poll)` (which waits at most `poll`) returns true.
    // Returns true when the services are unused, false when stopped.
    bool wait_until_unused(std::chrono::milliseconds linger,
                           const std::function<bool(std::chrono::milliseconds poll)>& wait_for_stop);

    // Takes the meeting file away: copies that look from now on start anew.
    void withdraw();

private:
    MachineHost(std::string folder);
    std::string folder_;
    LockFile server_lock_;
    LockFile users_lock_;
};

}  // namespace machine
