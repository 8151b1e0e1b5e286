/*
 * Keeps the files through which processes of one user on one machine find each other and take
 * turns: a small JSON record of who serves and where, plus lock files. prepare_folder has to
 * succeed first, since the other functions create files but not the folder around them. The record
 * is written aside and renamed into place, then checked field by field when read, so a caller gets
 * a full Meeting or none. Each LockFile owns one descriptor, and its lock lives exactly as long as
 * that descriptor unless unlock comes earlier.
 */
#include "protocol/machine_meeting.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace machine {

namespace fs = std::filesystem;

namespace {

std::string in_folder(const std::string& folder, const char* name) { return (fs::path(folder) / name).string(); }

}  // namespace

std::string server_lock_path(const std::string& folder) { return in_folder(folder, "server.lock"); }
std::string users_lock_path(const std::string& folder) { return in_folder(folder, "users.lock"); }
std::string start_lock_path(const std::string& folder) { return in_folder(folder, "start.lock"); }
std::string meeting_path(const std::string& folder) { return in_folder(folder, "services.json"); }
std::string log_path(const std::string& folder) { return in_folder(folder, "services.log"); }

std::string prepare_folder(const std::string& folder) {
    if (folder.empty()) return "no folder for this machine's services";
    std::error_code ec;
    // An existing folder is no error here, so this can run on every start.
    fs::create_directories(folder, ec);
    if (ec) return "cannot create " + folder + ": " + ec.message();
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return "cannot read " + folder + ": " + std::strerror(errno);
    // Somebody else's folder could hand this user's game a meeting file of theirs.
    if (st.st_uid != ::getuid()) return folder + " belongs to another user";
    // The mask picks the group and other bits: mode 0755 leaves 055 and is tightened to 0700,
    // while 0700 leaves 0 and is not touched.
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return "cannot make " + folder + " private: " + std::strerror(errno);
    return {};
}

std::string write_meeting(const std::string& folder, const Meeting& meeting) {
    const nlohmann::json j{{"pid", meeting.pid}, {"backend", meeting.backend}, {"rooms", meeting.rooms}};
    const std::string path = meeting_path(folder);
    const std::string tmp = path + ".tmp";
    // O_TRUNC clears what an interrupted earlier write may have left under this name.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot write " + tmp + ": " + std::strerror(errno);
    const std::string text = j.dump() + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    // The rename runs only after a full write, so a short one never replaces a good record. Both
    // names are in the same folder, which lets rename swap the file in one step.
    if (!written || std::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return "cannot write " + path;
    }
    return {};
}

std::optional<Meeting> read_meeting(const std::string& folder) {
    std::ifstream in(meeting_path(folder));
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    // With exceptions turned off, broken or empty text gives a discarded value, which the object
    // check below turns away.
    const auto j = nlohmann::json::parse(text.str(), nullptr, false);
    if (!j.is_object()) return std::nullopt;
    Meeting m;
    const auto pid = j.find("pid");
    const auto backend = j.find("backend");
    const auto rooms = j.find("rooms");
    // The types are checked before the get calls because those throw on a mismatch.
    if (pid == j.end() || !pid->is_number_integer() || backend == j.end() || !backend->is_string() ||
        rooms == j.end() || !rooms->is_string())
        return std::nullopt;
    m.pid = pid->get<long>();
    m.backend = backend->get<std::string>();
    m.rooms = rooms->get<std::string>();
    // Zero and negative ids mean process groups to kill, not one process.
    if (m.pid <= 0) return std::nullopt;
    return m;
}

void remove_meeting(const std::string& folder) { ::unlink(meeting_path(folder).c_str()); }

LockFile::LockFile(const std::string& path) {
    // Opened for both reading and writing because a shared lock needs a readable descriptor and an
    // exclusive one a writable descriptor. Without O_CLOEXEC a started program would inherit the
    // descriptor and keep the lock alive after this object is gone.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) error_ = "cannot open " + path + ": " + std::strerror(errno);
}

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// A length of 0 reaches to the end of the file whatever its size, so an empty lock file works. The
// zeroed struct also matters: the F_OFD commands refuse a request whose l_pid is not 0.
struct flock whole_file(short type) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    return fl;
}

short lock_type(LockFile::Kind kind) { return kind == LockFile::Kind::shared ? F_RDLCK : F_WRLCK; }

}  // namespace

// Calling this while already holding the lock converts it to the new kind, because locks of one
// open file description do not conflict with each other.
bool LockFile::try_lock(Kind kind) {
    if (fd_ < 0) return false;
    struct flock fl = whole_file(lock_type(kind));
    int rc = 0;
    do {
        rc = ::fcntl(fd_, F_OFD_SETLK, &fl);
    } while (rc != 0 && errno == EINTR);
    return rc == 0;
}

// Polls try_lock about every 2 ms, and tries at least once even with a timeout of 0. The steady
// clock keeps the deadline right when the system time is changed.
bool LockFile::lock_within(Kind kind, std::chrono::milliseconds timeout, const std::function<bool()>& give_up) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        if (try_lock(kind)) return true;
        if (std::chrono::steady_clock::now() >= deadline || (give_up && give_up())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void LockFile::unlock() {
    if (fd_ < 0) return;
    struct flock fl = whole_file(F_UNLCK);
    ::fcntl(fd_, F_OFD_SETLK, &fl);
}

// Asks the kernel without taking anything: F_OFD_GETLK overwrites fl with a conflicting lock, or
// sets its type to F_UNLCK. Another holder's shared lock therefore counts against exclusive but
// not against shared. A failed query also gives false, so false alone does not prove the lock
// free.
bool LockFile::held_by_another(Kind kind) const {
    if (fd_ < 0) return false;
    struct flock fl = whole_file(lock_type(kind));
    if (::fcntl(fd_, F_OFD_GETLK, &fl) != 0) return false;
    return fl.l_type != F_UNLCK;
}

// Signal 0 delivers nothing and only checks the target; EPERM means the process exists but may not
// be signalled by this user.
bool process_exists(long pid) { return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

}  // namespace machine
