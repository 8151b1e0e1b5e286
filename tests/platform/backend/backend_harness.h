#pragma once
// A real backend on loopback with the cheapest password hash, and a game client
// bound to it whose replies are pumped like frames until they arrive.
#include "platform/backend/client.h"
#include "platform/backend/http_transport.h"
#include "platform/engine/main_thread_queue.h"
#include "platform/engine/settings.h"
#include "protocol/backend_protocol.h"
#include "server/backend/backend_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace backend::testing {

inline std::string temp_dir(const std::string& tag) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("padlark-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random()));
    std::filesystem::create_directories(dir);
    return dir.string();
}

// The store the suite runs on. ctest runs every backend case twice: as it is
// (SQLite in the test's data folder) and with PADLARK_TEST_POSTGRESQL_DIR set
// (names prefixed "postgresql."), pointing at the throwaway server that
// scripts/throwaway-postgres started for the run. Each test then gets a schema
// of its own on that server, so every test starts from an empty store.
struct TestStore {
    bool postgresql = false;
    std::string connection;   // libpq connection string
    std::string unavailable;  // why the PostgreSQL run cannot happen
};

inline const TestStore& test_store() {
    static const TestStore store = [] {
        TestStore t;
        const char* dir = std::getenv("PADLARK_TEST_POSTGRESQL_DIR");
        if (!dir || !*dir) return t;
        t.postgresql = true;
        std::ifstream conninfo(std::string(dir) + "/conninfo");
        if (!std::getline(conninfo, t.connection) || t.connection.empty()) {
            std::ifstream why(std::string(dir) + "/unavailable");
            std::getline(why, t.unavailable);
            if (t.unavailable.empty()) t.unavailable = "no server was started for this run";
        }
        return t;
    }();
    return store;
}

// Skips the calling test, saying why, when this is the PostgreSQL run and no server could be started.
#define PADLARK_SKIP_WITHOUT_STORE()                                                                  \
    do {                                                                                             \
        if (!::backend::testing::test_store().unavailable.empty())                                   \
            GTEST_SKIP() << "PostgreSQL run skipped: " << ::backend::testing::test_store().unavailable; \
    } while (0)

// Lays the test's store over `s`: nothing for SQLite, a fresh schema for PostgreSQL.
inline void use_test_store(engine::Settings& s) {
    const TestStore& t = test_store();
    if (!t.postgresql) return;
    s.set("backend.store", "postgresql");
    s.set("backend.postgresql", t.connection);
    s.set("backend.postgresqlSchema",
          "test_" + std::to_string(::getpid()) + "_" + std::to_string(randombytes_random()));
    s.set("backend.postgresqlWriters", "4");
    s.set("backend.postgresqlChangeWriters", "2");
    s.set("backend.postgresqlReaders", "4");
}

// The store settings of `s` as TOML lines of its [backend] table, for a
// padlark-server started by a test on the same store.
inline std::string store_toml_lines(const engine::Settings& s) {
    std::string out;
    for (const char* key : {"store", "postgresql", "postgresqlSchema", "postgresqlWriters", "postgresqlChangeWriters",
                            "postgresqlReaders"})
        if (const auto v = s.find(std::string("backend.") + key)) out += std::string(key) + " = " + nlohmann::json(*v).dump() + "\n";
    return out;
}

inline engine::Settings test_settings() {
    engine::Settings s;
    EXPECT_EQ(s.load_file(std::string(PADLARK_SOURCE_DIR) + "/config/padlark.toml"), "");
    s.set("backend.hashOpsLimit", "1");     // libsodium's minimum cost
    s.set("backend.hashMemLimitKiB", "8");
    s.set("backend.hashThreads", "2");
    s.set("backend.ioThreads", "2");
    s.set("backend.requestTimeoutSeconds", "1");
    s.set("backend.maxBodyBytes", "16384");
    // Every test client comes from 127.0.0.1: the per-address sign-up limit has
    // tests of its own.
    s.set("backend.signUpsPerAddress", "1000");
    use_test_store(s);
    return s;
}

// The outcome of one call, as its callback saw it.
struct Outcome {
    bool done = false;
    bool ok = false;
    Response response;
    BackendError error;
    std::thread::id thread;
};

class BackendHarness : public ::testing::Test {
protected:
    void SetUp() override {
        PADLARK_SKIP_WITHOUT_STORE();
        start(test_settings());
    }
    void TearDown() override {
        clients_.clear();
        server_.reset();
        std::error_code ec;
        std::filesystem::remove_all(data_dir_, ec);
    }

    void start(engine::Settings settings) {
        settings_ = std::move(settings);
        if (data_dir_.empty()) data_dir_ = temp_dir("backend");
        auto embedded = start_embedded_backend(settings_, data_dir_);
        ASSERT_TRUE(embedded) << embedded.error;
        server_ = std::move(embedded.server);
        address_ = embedded.address;
        client_ = &new_client();
    }

    Client& new_client() {
        clients_.push_back(std::make_unique<Client>(queue_));
        Client& c = *clients_.back();
        EXPECT_TRUE(c.initialize(settings_));
        c.set_address(address_);
        c.set_timeout_seconds(10);
        return c;
    }

    // Makes a call with a recording callback and drains the main-thread queue,
    // frame by frame, until the callback ran.
    Outcome run(const std::function<bool(CallbackPtr)>& call, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        auto out = std::make_shared<Outcome>();
        auto cb = make_callback(
            [out](const Response& r) { *out = {true, true, r, {}, std::this_thread::get_id()}; },
            [out](const BackendError& e) { *out = {true, false, {}, e, std::this_thread::get_id()}; });
        EXPECT_TRUE(call(cb)) << "the call was refused at once";
        EXPECT_FALSE(out->done) << "a reply must come in a later frame, never during the call";
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!out->done && std::chrono::steady_clock::now() < deadline) {
            queue_.drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_TRUE(out->done) << "no reply";
        return *out;
    }

    // Signs up `name` (password "pw-" + name), which also signs it in on `c`.
    void sign_up(Client& c, const std::string& name) {
        const auto r = run([&](CallbackPtr cb) {
            return UserService(c).createUser(name, "pw-" + name, name + "@example.org", cb);
        });
        ASSERT_TRUE(r.ok) << r.error.app_error_code << " " << r.error.message;
    }

    // Raw signed request to the server (bypasses the client's checks).
    TransportReply raw(const std::string& path, const std::string& body, const std::string& session = {},
                       std::int64_t stamp_offset = 0, const std::string& secret_override = {},
                       std::vector<std::pair<std::string, std::string>> extra = {}) {
        return raw_to(address_, path, body, session, stamp_offset, secret_override, std::move(extra));
    }
    // The same to a server at `address` (host:port).
    TransportReply raw_to(const std::string& address, const std::string& path, const std::string& body,
                          const std::string& session = {}, std::int64_t stamp_offset = 0,
                          const std::string& secret_override = {},
                          std::vector<std::pair<std::string, std::string>> extra = {}) {
        return transport_.send_blocking(
            signed_request(address, path, body, session, stamp_offset, secret_override, std::move(extra)));
    }
    // A request signed as the game signs it, for a server at `address`; sent as
    // it is, it can be sent again byte for byte (a replay).
    TransportRequest signed_request(const std::string& address, const std::string& path, const std::string& body,
                                    const std::string& session = {}, std::int64_t stamp_offset = 0,
                                    const std::string& secret_override = {},
                                    std::vector<std::pair<std::string, std::string>> extra = {}) {
        TransportRequest req;
        split_address(address, req.host, req.port);
        req.target = path;
        req.body = body;
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch()).count() + stamp_offset;
        const std::string stamp = std::to_string(now);
        const std::string secret = secret_override.empty() ? settings_.get_text("app.secretKey") : secret_override;
        const std::string nonce = protocol::new_request_nonce();
        req.headers = {{std::string(protocol::kHeaderApiKey), settings_.get_text("app.apiKey")},
                       {std::string(protocol::kHeaderTimestamp), stamp},
                       {std::string(protocol::kHeaderNonce), nonce},
                       {std::string(protocol::kHeaderSignature),
                        protocol::request_signature(secret, {"POST", path, stamp, nonce, session, body})}};
        if (!session.empty()) req.headers.emplace_back(std::string(protocol::kHeaderSession), session);
        for (auto& h : extra) req.headers.push_back(std::move(h));
        return req;
    }

    static int code_of(const TransportReply& r) {
        const auto j = nlohmann::json::parse(r.body, nullptr, false);
        return j.is_object() ? j.value("code", 0) : -1;
    }

    engine::Settings settings_;
    std::string data_dir_;
    std::unique_ptr<BackendServer> server_;
    std::string address_;
    engine::MainThreadQueue queue_;
    std::vector<std::unique_ptr<Client>> clients_;
    Client* client_ = nullptr;
    HttpTransport transport_;
};

}  // namespace backend::testing
