// The meeting folder of this machine's services, both sides in one process:
// the serving side (MachineHost, as padlark-server runs it) and a game copy's
// side (MachineServices). The locks are per open file, so the two sides
// conflict here as they do between processes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "platform/machine/machine_services.h"
#include "protocol/machine_meeting.h"
#include "server/machine/machine_host.h"
#include "tests/platform/engine/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using engine_test::TempDir;
using machine::MachineHost;
using machine::MachineServices;
using machine::ServicesOptions;

// A copy that must find what is there: its server program does not exist.
ServicesOptions finding_only(const std::string& folder) {
    ServicesOptions o;
    o.folder = folder;
    // A copy that tries to start this gets an error naming the path, so an answer without an error
    // proves the addresses were found.
    o.program = folder + "/no-such-server";
    o.start_timeout = 3s;
    return o;
}

// A meeting for this very process, whose id is certain to be alive. The addresses are only text to
// compare; the tests in this file open no such ports.
machine::Meeting here(std::string backend = "127.0.0.1:1001", std::string rooms = "127.0.0.1:1002") {
    return {static_cast<long>(::getpid()), std::move(backend), std::move(rooms)};
}

// Waits like padlark-server between its looks, never stopping.
bool never_stop(std::chrono::milliseconds poll) {
    std::this_thread::sleep_for(poll);
    return false;
}

TEST(MachineMeeting, TheMeetingFileIsReadOnlyWhenComplete) {
    TempDir dir;
    EXPECT_EQ(machine::read_meeting(dir.str()), std::nullopt) << "no file";
    ASSERT_EQ(machine::write_meeting(dir.str(), here()), "");
    const auto m = machine::read_meeting(dir.str());
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pid, ::getpid());
    EXPECT_EQ(m->backend, "127.0.0.1:1001");
    EXPECT_EQ(m->rooms, "127.0.0.1:1002");
    struct stat st {};
    ASSERT_EQ(::stat(machine::meeting_path(dir.str()).c_str(), &st), 0);
    // Only the owner may read or write the file. The mask drops the file type bits that stat also
    // returns.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // In turn: empty, cut short, not an object, no rooms, a pid given as text, a pid of zero, a
    // negative pid, and a backend that is a number. Each must read as no meeting at all, not as a
    // partly filled one.
    for (const char* text : {"", "{", "[]", R"({"pid":1,"backend":"a:1"})", R"({"pid":"1","backend":"a:1","rooms":"b:2"})",
                             R"({"pid":0,"backend":"a:1","rooms":"b:2"})", R"({"pid":-4,"backend":"a:1","rooms":"b:2"})",
                             R"({"pid":1,"backend":5,"rooms":"b:2"})"}) {
        std::ofstream(machine::meeting_path(dir.str()), std::ios::trunc) << text;
        EXPECT_EQ(machine::read_meeting(dir.str()), std::nullopt) << text;
    }
}

TEST(MachineMeeting, TheFolderIsMadePrivate) {
    TempDir dir;
    // Neither level exists yet, so the missing parent has to be made as well.
    const std::string folder = (dir / "a" / "b").string();
    ASSERT_EQ(machine::prepare_folder(folder), "");
    ::chmod(folder.c_str(), 0755);
    // The second call finds the folder already there with wider rights and must narrow them, not
    // just accept it.
    ASSERT_EQ(machine::prepare_folder(folder), "");
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(machine::prepare_folder(""), "");
}

TEST(MachineHostTest, OneServerAtATimeAndAFileLeftByADeadOneIsTakenAway) {
    TempDir dir;
    std::string error;
    {
        auto first = MachineHost::claim(dir.str(), error);
        ASSERT_TRUE(first) << error;
        ASSERT_TRUE(first->publish(here(), error)) << error;
        // The first claim is still held, so this one comes back empty and puts its reason in
        // error.
        EXPECT_FALSE(MachineHost::claim(dir.str(), error));
        EXPECT_NE(error.find("already serves"), std::string::npos) << error;
        EXPECT_NE(error.find(std::to_string(::getpid())), std::string::npos) << "names the serving process: " << error;
    }  // gone without withdrawing, as a killed server goes
    // The file has to outlive its server here, or the check after the next claim would prove
    // nothing.
    ASSERT_TRUE(machine::read_meeting(dir.str()));
    // Claiming succeeds because the lock went with the first host, and it removes the stale file
    // before anything new is published.
    auto next = MachineHost::claim(dir.str(), error);
    ASSERT_TRUE(next) << "the folder is free once its server is gone: " << error;
    EXPECT_EQ(machine::read_meeting(dir.str()), std::nullopt) << "the old server's addresses are not offered";
}

TEST(MachineServicesTest, ACopyUsesTheServicesItFindsAndStartsNothing) {
    TempDir dir;
    std::string error;
    auto host = MachineHost::claim(dir.str(), error);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(host->publish(here(), error));
    MachineServices services(finding_only(dir.str()));
    const auto found = services.addresses();
    EXPECT_EQ(found.error, "");
    EXPECT_EQ(found.backend, "127.0.0.1:1001");
    EXPECT_EQ(found.rooms, "127.0.0.1:1002");
    EXPECT_FALSE(found.started);
    EXPECT_EQ(services.addresses().backend, "127.0.0.1:1001") << "asked again: the same answer";
}

TEST(MachineServicesTest, AMeetingFileWithNobodyServingIsNotTrusted) {
    TempDir dir;
    // Written directly, without a claim, so the file is complete but no lock stands behind it.
    ASSERT_EQ(machine::write_meeting(dir.str(), here()), "");
    ServicesOptions o = finding_only(dir.str());
    o.program = "/bin/false";  // "starts" and ends at once
    MachineServices services(o);
    // The copy passes over the file, starts the program instead and reports that it ended, leaving
    // the address empty.
    const auto found = services.addresses();
    EXPECT_EQ(found.backend, "");
    EXPECT_NE(found.error.find("ended at once"), std::string::npos) << found.error;
}

TEST(MachineServicesTest, AMissingServerProgramIsSaid) {
    TempDir dir;
    MachineServices services(finding_only(dir.str()));
    const auto found = services.addresses();
    EXPECT_EQ(found.backend, "");
    EXPECT_NE(found.error.find("no-such-server"), std::string::npos) << found.error;
}

TEST(MachineServicesTest, TheServicesStayWhileACopyUsesThemAndLeaveAfterTheirLinger) {
    TempDir dir;
    std::string error;
    auto host = MachineHost::claim(dir.str(), error);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(host->publish(here(), error));
    auto copy = std::make_unique<MachineServices>(finding_only(dir.str()));
    ASSERT_EQ(copy->addresses().error, "");
    // The wait blocks, so it runs on its own thread. The time is taken there too, right when the
    // wait ends, and not when the test gets round to asking.
    auto left = std::async(std::launch::async, [&] {
        const bool unused = host->wait_until_unused(300ms, never_stop);
        return std::make_pair(unused, std::chrono::steady_clock::now());
    });
    // Twice the linger of 300 ms: had the copy not counted as a user, the wait would have ended by
    // now.
    EXPECT_EQ(left.wait_for(600ms), std::future_status::timeout) << "left under a copy that uses them";
    // Taken before the copy is destroyed, so the linger can't begin earlier than this and the
    // lower bound below holds.
    const auto copy_gone = std::chrono::steady_clock::now();
    // Destroying the copy is what ends its use of the services.
    copy.reset();
    ASSERT_EQ(left.wait_for(5s), std::future_status::ready);
    const auto [unused, when] = left.get();
    EXPECT_TRUE(unused);
    EXPECT_GE(when - copy_gone, 300ms) << "stayed for the linger";
}

TEST(MachineServicesTest, ACopyArrivingWhileTheServicesLeaveStartsNewOnesInsteadOfUsingThem) {
    TempDir dir;
    std::string error;
    auto host = MachineHost::claim(dir.str(), error);
    ASSERT_TRUE(host) << error;
    ASSERT_TRUE(host->publish(here(), error));
    ASSERT_TRUE(host->wait_until_unused(0ms, never_stop));  // leaving: the users' lock is held now
    ServicesOptions o = finding_only(dir.str());
    o.program = "/bin/false";
    MachineServices copy(o);
    // Asked on another thread because the call must block here until the host has gone.
    auto found = std::async(std::launch::async, [&] { return copy.addresses(); });
    EXPECT_EQ(found.wait_for(300ms), std::future_status::timeout) << "did not wait for the services to leave";
    // The order matters: the meeting file goes first and the locks after it, so a copy that gets
    // past the locks no longer finds the old addresses.
    host->withdraw();
    host.reset();
    ASSERT_EQ(found.wait_for(5s), std::future_status::ready);
    const auto a = found.get();
    EXPECT_EQ(a.backend, "") << "used the services that left";
    EXPECT_NE(a.error.find("ended at once"), std::string::npos) << "started its own: " << a.error;
}

TEST(MachineServicesTest, ACopyWaitingForServicesToStartGivesUpWhenCancelled) {
    TempDir dir;
    std::string error;
    auto host = MachineHost::claim(dir.str(), error);  // serving, but never says where
    ASSERT_TRUE(host) << error;
    ServicesOptions o = finding_only(dir.str());
    // Far longer than the two seconds allowed below, so an end within those can come only from the
    // cancel and not from this timeout.
    o.start_timeout = 30s;
    MachineServices copy(o);
    auto found = std::async(std::launch::async, [&] { return copy.addresses(); });
    EXPECT_EQ(found.wait_for(200ms), std::future_status::timeout);
    // Called from this thread while the other is still blocked inside addresses.
    copy.cancel();
    ASSERT_EQ(found.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(found.get().error, "cancelled");
}

}  // namespace
