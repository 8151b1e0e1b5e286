#pragma once
// Where the copies of the game on one machine meet their shared services: a
// folder of the user's (owner-only) that the serving padlark-server and every
// game copy agree on.
//
//   server.lock    the serving process holds it exclusively for its whole life;
//                  free means nobody serves this folder (whatever files say).
//   users.lock     every game copy using the services holds it shared; the
//                  server leaves only while holding it exclusively, so no copy
//                  can start using services that are on their way out.
//   start.lock     a game copy holds it while it looks for the services and
//                  starts them, so two copies starting at once start one server.
//   services.json  where the services listen, written by the server once it is
//                  serving, removed before it stops.
//   services.log   the server's log.
//
// The locks are open-file-description locks: the kernel drops them when their
// holder ends, however it ends, so a crashed copy or server strands nobody.
#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace machine {

struct Meeting {
    long pid = 0;         // the serving process
    std::string backend;  // "127.0.0.1:8420"
    std::string rooms;    // "127.0.0.1:8421"
};

std::string server_lock_path(const std::string& folder);
std::string users_lock_path(const std::string& folder);
std::string start_lock_path(const std::string& folder);
std::string meeting_path(const std::string& folder);
std::string log_path(const std::string& folder);

// Makes `folder` (and its parents) and leaves it readable by its owner only.
// Returns an error text, or empty.
std::string prepare_folder(const std::string& folder);

// Writes the meeting file in one step (a reader sees the old file or the new
// one), owner-only. Returns an error text, or empty.
std::string write_meeting(const std::string& folder, const Meeting& meeting);
// The meeting file, when it is there and complete.
std::optional<Meeting> read_meeting(const std::string& folder);
void remove_meeting(const std::string& folder);

// A lock on one file of the folder (made when missing, owner-only, never
// inherited by a started program).
class LockFile {
public:
    enum class Kind { shared, exclusive };

    explicit LockFile(const std::string& path);
    ~LockFile();  // drops the lock
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;

    bool is_open() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }

    // Takes the lock if nobody holds one in its way; never waits.
    bool try_lock(Kind kind);
    // Tries until `timeout` has passed; `give_up` is asked between tries.
    bool lock_within(Kind kind, std::chrono::milliseconds timeout, const std::function<bool()>& give_up = {});
    void unlock();
    // True when somebody else holds a lock that keeps `kind` from being taken.
    bool held_by_another(Kind kind) const;

private:
    int fd_ = -1;
    std::string error_;
};

// True while a process with this id exists.
bool process_exists(long pid);

}  // namespace machine
