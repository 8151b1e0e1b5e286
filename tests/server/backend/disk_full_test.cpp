// The backend's data folder fills up: writes fail with a clear code and keep
// nothing, reads go on, no acknowledged write is lost, nothing is damaged, and
// writes work again once there is room. The folder is a small tmpfs mounted in
// a mount namespace of the test's own (it vanishes with the test); where that
// cannot be done (not root) the test says so and is skipped.
#include "tests/platform/backend/backend_harness.h"
#include "tests/server/backend/server_process.h"

#include <sched.h>
#include <sqlite3.h>
#include <sys/mount.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

namespace backend::testing {
namespace {

using nlohmann::json;
using protocol::ErrorCode;

class DiskFullTest : public BackendHarness {
protected:
    void SetUp() override {
        if (test_store().postgresql) GTEST_SKIP() << "the SQLite store's data folder (PostgreSQL keeps its own disk)";
        dir_ = temp_dir("disk-full");
        const std::string mount_point = dir_ + "/data";
        std::filesystem::create_directories(mount_point);
        // Before any thread starts: the servers started below are forked from this thread.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=8m") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "; needs root)";
        mount_ = mount_point;
        BackendHarness::SetUp();
        config_ = dir_ + "/test.toml";
        std::ofstream(config_) << "[backend]\nhashOpsLimit = 1\nhashMemLimitKiB = 8\nioThreads = 2\n";
    }
    void TearDown() override {
        if (!mount_.empty()) ::umount2(mount_.c_str(), MNT_DETACH);
        BackendHarness::TearDown();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // Fills the file system to the last byte.
    void fill() {
        FILE* f = std::fopen((mount_ + "/filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(64 * 1024, 'x');
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        for (int i = 0; i < 4096 && std::fputc('x', f) != EOF && std::fflush(f) == 0; ++i) {
        }
        std::fclose(f);
    }

    std::string dir_, mount_, config_;
};

TEST_F(DiskFullTest, WritesFailClearlyReadsGoOnAndWritesResumeWhenThereIsRoom) {
    std::set<std::string> acknowledged;  // ids of inserted documents
    const std::string filler_text(16 * 1024, 'f');
    auto insert = [&](const std::string& session, int i) {
        const auto r = raw("/v1/storage/insert",
                           json{{"database", "player"}, {"collection", "Ann"},
                                {"document", {{"name", "Ann"}, {"n", i}, {"text", filler_text}}}}.dump(),
                           session);
        if (r.status == 200) acknowledged.insert(json::parse(r.body)["documents"][0]["id"].get<std::string>());
        return r;
    };
    {
        ServerProcess server(mount_ + "/store", config_);
        ASSERT_GT(server.port(), 0) << "padlark-server did not start";
        address_ = server.address();
        const auto created = raw("/v1/user/create", R"({"name":"Ann","password":"pw","email":"ann@example.org"})");
        ASSERT_EQ(created.status, 200) << created.body;
        const std::string ann = json::parse(created.body)["session"];
        for (int i = 0; i < 20; ++i) ASSERT_EQ(insert(ann, i).status, 200);

        fill();
        // Room the store had set aside runs out after a few writes at most.
        TransportReply refused;
        for (int i = 20; i < 2000 && refused.status == 0; ++i) {
            const auto r = insert(ann, i);
            if (r.status != 200) refused = r;
            if (r.status == 0) ADD_FAILURE() << "no answer: " << r.error;
        }
        ASSERT_EQ(refused.status, 500) << refused.body;
        EXPECT_EQ(code_of(refused), static_cast<int>(ErrorCode::InternalError)) << refused.body;
        EXPECT_EQ(json::parse(refused.body).value("message", ""), "the store failed; nothing was written");

        // Reads go on, and see every acknowledged write.
        const auto found = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
        ASSERT_EQ(found.status, 200) << found.body;
        EXPECT_EQ(json::parse(found.body)["documents"].size(), std::min<std::size_t>(acknowledged.size(), 100));
        const auto login = raw("/v1/user/authenticate", R"({"name":"Ann","password":"pw"})");
        EXPECT_TRUE(login.status == 200 || code_of(login) == static_cast<int>(ErrorCode::ServiceBusy)) << login.body;

        // Room again: writes are taken at once.
        std::filesystem::remove(mount_ + "/filler");
        for (int i = 2000; i < 2010; ++i) EXPECT_EQ(insert(ann, i).status, 200) << "writes resume";
    }
    // Restarted on the same folder: every acknowledged write is there, the store is sound.
    ServerProcess restarted(mount_ + "/store", config_);
    ASSERT_GT(restarted.port(), 0);
    address_ = restarted.address();
    const auto found = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
    EXPECT_EQ(found.status, 200) << found.body;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((mount_ + "/store/padlark-backend.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    std::string integrity;
    sqlite3_exec(db, "PRAGMA integrity_check", [](void* out, int, char** v, char**) {
        *static_cast<std::string*>(out) += v[0] ? v[0] : "";
        return 0;
    }, &integrity, nullptr);
    std::set<std::string> stored;
    sqlite3_exec(db, "SELECT id FROM documents", [](void* out, int, char** v, char**) {
        static_cast<std::set<std::string>*>(out)->insert(v[0] ? v[0] : "");
        return 0;
    }, &stored, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(integrity, "ok");
    EXPECT_EQ(stored, acknowledged) << "exactly the acknowledged documents are kept";
}

}  // namespace
}  // namespace backend::testing
