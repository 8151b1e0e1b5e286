// The database server restarted while a backend process writes to it: calls
// fail with a clear error meanwhile, the process reconnects by itself, and no
// write it acknowledged is lost. Uses a PostgreSQL server of its own (the one
// the postgresql.* cases share must not be restarted under them).
#include "tests/platform/backend/backend_harness.h"
#include "tests/server/backend/server_process.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace backend::testing {
namespace {

using nlohmann::json;

// Runs a command and returns its first line of output, or "" when it failed.
std::string first_line_of(const std::string& command) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    const int rc = ::pclose(p);
    if (!got || rc != 0) return {};
    std::string out(line);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class StoreChaosTest : public BackendHarness {
protected:
    void TearDown() override {
        server_process_.reset();
        if (!pg_dir_.empty()) std::system((script() + " stop " + pg_dir_ + " >/dev/null 2>&1").c_str());
        BackendHarness::TearDown();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    static std::string script() { return std::string(PADLARK_SOURCE_DIR) + "/scripts/throwaway-postgres"; }

    std::string dir_, pg_dir_;
    std::unique_ptr<ServerProcess> server_process_;
};

TEST_F(StoreChaosTest, APostgresqlRestartUnderLoadFailsCallsClearlyAndLosesNoAcknowledgedWrite) {
    dir_ = temp_dir("chaos");
    pg_dir_ = dir_ + "/pg";
    const std::string conninfo = first_line_of(script() + " start " + pg_dir_ + " 2>&1");
    if (conninfo.rfind("host=", 0) != 0) GTEST_SKIP() << "PostgreSQL run skipped: " << conninfo;
    const std::string config = dir_ + "/test.toml";
    std::ofstream(config) << "[backend]\nhashOpsLimit = 1\nhashMemLimitKiB = 8\nioThreads = 2\n"
                          << "store = \"postgresql\"\npostgresql = " << json(conninfo).dump() << "\n";
    server_process_ = std::make_unique<ServerProcess>(dir_ + "/data", config);
    ASSERT_GT(server_process_->port(), 0) << "padlark-server did not start";
    const std::string at = server_process_->address();

    const auto signed_up = raw_to(at, "/v1/user/create", R"({"name":"Ann","password":"pw","email":"ann@example.org"})");
    ASSERT_EQ(signed_up.status, 200) << signed_up.body;
    const std::string ann = json::parse(signed_up.body)["session"];
    const auto inserted = raw_to(at, "/v1/storage/insert", R"({"database":"player","collection":"Ann","document":{"name":"Ann"}})", ann);
    ASSERT_EQ(inserted.status, 200) << inserted.body;
    const std::string id = json::parse(inserted.body)["documents"][0]["id"];

    std::mutex m;
    std::set<std::string> acknowledged;
    std::map<std::string, int> failures;  // "status code" -> count
    std::atomic<bool> restarted{false}, stop{false};
    std::atomic<int> after_restart{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 6; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; !stop && i < 20000; ++i) {
                const std::string key = "k" + std::to_string(w) + "_" + std::to_string(i);
                const auto r = raw_to(at, "/v1/storage/merge",
                                      json{{"database", "player"}, {"collection", "Ann"}, {"id", id}, {"keys", {{key, i}}}}.dump(), ann);
                std::lock_guard lock(m);
                if (r.status == 200) {
                    acknowledged.insert(key);
                    if (restarted) ++after_restart;
                } else {
                    ++failures[std::to_string(r.status) + " " + std::to_string(code_of(r))];
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
        });
    }
    auto wait_for = [&](const std::function<bool()>& done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    const bool loaded = wait_for([&] { std::lock_guard lock(m); return acknowledged.size() >= 300; }, 30);
    // Stopped at once, as a crash would, and started again.
    const int rc = std::system((script() + " restart " + pg_dir_ + " >/dev/null 2>&1").c_str());
    restarted = true;
    const bool resumed = wait_for([&] { return after_restart >= 300; }, 30);
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_TRUE(loaded) << "the load never got going";
    ASSERT_EQ(rc, 0) << "the database did not restart";
    EXPECT_TRUE(resumed) << "the backend did not reconnect: " << after_restart << " writes after the restart";
    // The store's error, or, for a call whose first send got no answer while the
    // database was away, the refusal of the client's resend of the same signed
    // request (its nonce was seen): both say the write was not done.
    for (const auto& [what, n] : failures)
        EXPECT_TRUE(what == "500 1500" || what == "401 1401")
            << n << " calls failed otherwise than with the store's error: " << what << " (status code)";

    const auto found = raw_to(at, "/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
    ASSERT_EQ(found.status, 200) << found.body;
    const auto doc = json::parse(json::parse(found.body)["documents"][0]["json"].get<std::string>());
    std::size_t missing = 0;
    for (const auto& key : acknowledged) missing += doc.contains(key) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged merges";
    int failed = 0;
    for (const auto& [what, n] : failures) failed += n;
    std::printf("restart under load: %zu merges acknowledged, %d refused while the database was away\n",
                acknowledged.size(), failed);
}

}  // namespace
}  // namespace backend::testing
