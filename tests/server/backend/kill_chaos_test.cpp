// A backend process killed again and again (SIGKILL) while players sign in,
// merge keys into their records, insert documents and send queue messages;
// each time it is started again on the same store. Afterwards every write it
// acknowledged is there, and no queue message is handed out twice. Rounds:
// PADLARK_CHAOS_ROUNDS (a few in the ordinary run; `make soak` runs many).
#include "tests/platform/backend/backend_harness.h"
#include "tests/server/backend/server_process.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace backend::testing {
namespace {

using nlohmann::json;

// Runs rounds of load against a server process, kills it at a random moment and compares what it
// acknowledged with what a last start still serves. Six workers, one for each player, cycle
// through merge, insert, send and sign-in, and note a write only after its 200. Those notes live
// outside the rounds and grow over all of them, while the server, the threads and their flags are
// made anew each time. The workers must be joined before a round ends, as they use its locals and
// address_. The environment sets the number of rounds, capped at 500; unset, zero, negative or
// non-numeric values give 3.
int rounds() {
    const char* v = std::getenv("PADLARK_CHAOS_ROUNDS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? std::min(n, 500) : 3;
}

class KillChaosTest : public BackendHarness {
protected:
    void SetUp() override {
        BackendHarness::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be asked for
        // here. dir_ then stays empty and TearDown removes nothing.
        if (IsSkipped()) return;
        dir_ = temp_dir("kill-chaos");
        config_ = dir_ + "/test.toml";
        // Limits on sign-ups and queue sizes are raised far above what the test sends, so that a
        // refusal by a limit does not cut the load short.
        std::ofstream(config_) << "[backend]\nhashOpsLimit = 1\nhashMemLimitKiB = 8\nioThreads = 4\n"
                                  "signUpsPerAddress = 1000\nqueueMaxMessages = 1000000\nqueueMaxPerSender = 1000000\n"
                               << store_toml_lines(settings_);
    }
    void TearDown() override {
        BackendHarness::TearDown();
        std::error_code ec;
        // The error_code form does not throw, so a failed removal cannot break the teardown.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_, config_;
};

TEST_F(KillChaosTest, EveryAcknowledgedWriteOutlivesRepeatedKills) {
    constexpr int kPlayers = 6;
    struct Player {
        std::string name, session, record;
        // Each set holds the tags of writes that were answered with 200: merges, inserts and queue
        // messages.
        std::set<std::string> keys, tags, sent;  // acknowledged
    };
    std::vector<Player> players(kPlayers);
    std::mt19937 random(std::random_device{}());
    int killed_with_writes_in_flight = 0;
    for (int round = 0; round < rounds(); ++round) {
        ServerProcess server(dir_ + "/data", config_);
        ASSERT_GT(server.port(), 0) << "round " << round << ": padlark-server did not start";
        address_ = server.address();
        // Sign-up happens once. Later rounds go on using the session, record and queue from round
        // 0, so these have to outlive the kills too.
        if (round == 0) {
            for (int p = 0; p < kPlayers; ++p) {
                auto& pl = players[static_cast<std::size_t>(p)];
                pl.name = "P" + std::to_string(p);
                const auto r = raw("/v1/user/create", json{{"name", pl.name}, {"password", "pw"}, {"email", pl.name + "@example.org"}}.dump());
                ASSERT_EQ(r.status, 200) << r.body;
                pl.session = json::parse(r.body)["session"];
                const auto doc = raw("/v1/storage/insert",
                                     json{{"database", "player"}, {"collection", pl.name}, {"document", {{"name", pl.name}}}}.dump(),
                                     pl.session);
                ASSERT_EQ(doc.status, 200) << doc.body;
                pl.record = json::parse(doc.body)["documents"][0]["id"];
                ASSERT_EQ(raw("/v1/queue/create", json{{"name", pl.name}, {"description", "inbox"}}.dump(), pl.session).status, 200);
            }
        }
        std::atomic<bool> stop{false};
        std::atomic<int> in_flight{0};
        std::mutex m;
        auto record = [&m](std::set<std::string>& acknowledged, const std::string& tag) {
            std::lock_guard lock(m);
            acknowledged.insert(tag);
        };
        std::vector<std::thread> workers;
        for (int p = 0; p < kPlayers; ++p) {
            workers.emplace_back([&, p] {
                auto& pl = players[static_cast<std::size_t>(p)];
                for (int i = 0; !stop && i < 100000; ++i) {
                    // Unique for a player over the whole run: i starts again at 0 each round, but
                    // the round is part of the tag. In round 2, i = 17 gives r2_17, and 17 % 4 = 1
                    // makes it an insert.
                    const std::string tag = "r" + std::to_string(round) + "_" + std::to_string(i);
                    TransportReply r;
                    ++in_flight;
                    switch (i % 4) {
                        case 0:
                            r = raw("/v1/storage/merge",
                                    json{{"database", "player"}, {"collection", pl.name}, {"id", pl.record}, {"keys", {{tag, i}}}}.dump(),
                                    pl.session);
                            if (r.status == 200) record(pl.keys, tag);
                            break;
                        case 1:
                            r = raw("/v1/storage/insert",
                                    json{{"database", "games"}, {"collection", pl.name}, {"document", {{"tag", tag}}}}.dump(),
                                    pl.session);
                            if (r.status == 200) record(pl.tags, tag);
                            break;
                        case 2:
                            r = raw("/v1/queue/send", json{{"name", pl.name}, {"payload", tag}, {"expiry", 3600000}}.dump(), pl.session);
                            if (r.status == 200) record(pl.sent, tag);
                            break;
                        default:
                            r = raw("/v1/user/authenticate", json{{"name", pl.name}, {"password", "pw"}}.dump());
                    }
                    --in_flight;
                    // Any other refusal is simply not recorded, and the worker goes on with the
                    // next call.
                    if (r.status == 0) return;  // the process is gone
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(150, 600)(random)));
        // Read just before the kill, because the count drops to 0 as the broken calls return. It
        // includes sign-ins as well as writes.
        if (in_flight > 0) ++killed_with_writes_in_flight;
        server.kill(SIGKILL);
        // Set after the kill, so the workers are still sending when it lands.
        stop = true;
        for (auto& t : workers) t.join();
    }
    EXPECT_GT(killed_with_writes_in_flight, 0) << "no kill came while calls were in flight";

    ServerProcess server(dir_ + "/data", config_);
    ASSERT_GT(server.port(), 0);
    address_ = server.address();
    std::size_t keys = 0, tags = 0, sent = 0;
    for (const auto& pl : players) {
        const auto found = raw("/v1/storage/find",
                               json{{"database", "player"}, {"collection", pl.name}, {"key", "name"}, {"value", pl.name}}.dump());
        ASSERT_EQ(found.status, 200) << found.body;
        const auto doc = json::parse(json::parse(found.body)["documents"][0]["json"].get<std::string>());
        // Only acknowledged keys are looked for. A merge whose reply was lost in a kill may be
        // present as well, and that is no failure.
        for (const auto& k : pl.keys) EXPECT_TRUE(doc.contains(k)) << pl.name << " lost merge " << k;
        for (const auto& t : pl.tags) {
            const auto r = raw("/v1/storage/find",
                               json{{"database", "games"}, {"collection", pl.name}, {"key", "tag"}, {"value", t}}.dump());
            // Exactly one: 0 means the insert was lost, 2 that it was stored twice. A reply other
            // than 200 counts as 0.
            EXPECT_EQ(r.status == 200 ? json::parse(r.body)["documents"].size() : 0u, 1u) << pl.name << " insert " << t;
        }
        std::map<std::string, int> received;
        // Empties the queue without waiting. The expected way out is QueueEmpty; the bound keeps a
        // queue that hands out messages endlessly from hanging the test.
        for (int tries = 0; tries < 10000; ++tries) {
            const auto r = raw("/v1/queue/receive", json{{"name", pl.name}, {"timeout", 0}}.dump(), pl.session);
            if (r.status != 200) {
                EXPECT_EQ(code_of(r), static_cast<int>(protocol::ErrorCode::QueueEmpty)) << r.body;
                break;
            }
            const json reply = json::parse(r.body);
            // One reply can carry several messages, so each payload is counted separately.
            for (const auto& msg : reply["messages"]) ++received[msg["payload"].get<std::string>()];
        }
        for (const auto& s : pl.sent) EXPECT_EQ(received.count(s), 1u) << pl.name << " lost message " << s;
        // Goes through everything received, not just pl.sent: a message whose acknowledgement was
        // lost may turn up, but also no more than once.
        for (const auto& [payload, times] : received) EXPECT_EQ(times, 1) << payload << " handed out " << times << " times";
        keys += pl.keys.size();
        tags += pl.tags.size();
        sent += pl.sent.size();
    }
    std::printf("%d kills: %zu merges, %zu inserts, %zu queue messages acknowledged, all there\n", rounds(), keys, tags, sent);
}

}  // namespace
}  // namespace backend::testing
