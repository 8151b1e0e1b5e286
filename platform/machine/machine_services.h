#pragma once
// This machine's game services, shared by every copy of the game the user runs
// on it: one padlark-server serving loopback, found through a meeting folder
// (protocol/machine_meeting.h) and started by the first copy that needs it.
//
//   MachineServices services(machine_services_options(settings, ""));
//   auto found = services.addresses();   // blocks: found, or started and found
//   found.backend;                        // "127.0.0.1:8420"
//
// While this object lives, the copy counts as a user of the services; they
// leave a while after the last user is gone (services.lingerSeconds), whether
// it ended cleanly or crashed.
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "platform/settings/settings.h"
#include "protocol/machine_meeting.h"

namespace machine {

struct ServicesOptions {
    std::string folder;   // the meeting folder, also the services' store and keys
    std::string program;  // padlark-server
    // Ports the services try first; 0: any free port (what tests use).
    int backend_port = 8420;
    int rooms_port = 8421;
    int linger_seconds = 10;
    std::string config_file;  // a settings file the server reads too (may be empty)
    std::chrono::milliseconds start_timeout{10000};
};

// From the settings services.dataDir (empty: the user's data folder
// "padlark-services"), services.program (empty: padlark-server beside the
// running program), services.backendPort, services.roomsPort and
// services.lingerSeconds.
ServicesOptions machine_services_options(const settings::Settings& settings, const std::string& config_file);

struct ServiceAddresses {
    std::string backend;
    std::string rooms;
    std::string error;     // why there are none
    bool started = false;  // this copy started them
};

class MachineServices {
public:
    explicit MachineServices(ServicesOptions options);
    ~MachineServices();
    MachineServices(const MachineServices&) = delete;
    MachineServices& operator=(const MachineServices&) = delete;

    // The services' addresses, found or started on the first call (which may
    // take as long as a start: call it off the main thread). Any thread; later
    // calls return the first answer.
    ServiceAddresses addresses();
    // A call waiting in addresses() gives up at once (the program is ending);
    // a server being started goes on by itself and leaves when unused.
    void cancel();

private:
    ServiceAddresses find_or_start();

    ServicesOptions options_;
    std::mutex mutex_;
    bool answered_ = false;
    ServiceAddresses answer_;
    std::atomic<bool> cancelled_{false};
    std::unique_ptr<LockFile> users_lock_;  // held shared while in use
};

}  // namespace machine
