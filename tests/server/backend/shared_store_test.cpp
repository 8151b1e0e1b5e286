// Several padlark-server processes on one PostgreSQL store, as an operator runs
// them: what one process acknowledges, the others see, and what two processes
// do at the same moment is settled in the database. These cases run only in the
// postgresql.* run (SQLite is one process's file).
#include "tests/platform/backend/backend_harness.h"
#include "tests/server/backend/server_process.h"

#include "server/backend/postgresql_store.h"

#include <nlohmann/json.hpp>
#include <pqxx/pqxx>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

namespace backend::testing {
namespace {

using nlohmann::json;

class SharedStoreTest : public BackendHarness {
protected:
    void SetUp() override {
        PADLARK_SKIP_WITHOUT_STORE();
        if (!test_store().postgresql) GTEST_SKIP() << "needs a store several processes share (the postgresql. run)";
        BackendHarness::SetUp();
        dir_ = temp_dir("shared");
        config_ = dir_ + "/test.toml";
        std::ofstream(config_) << "[backend]\nhashOpsLimit = 1\nhashMemLimitKiB = 8\nioThreads = 2\n"
                                  "signUpsPerAddress = 1000\n"
                               << store_toml_lines(settings_);
        for (int i = 0; i < 3; ++i) {
            servers_.push_back(std::make_unique<ServerProcess>(dir_ + "/p" + std::to_string(i), config_));
            ASSERT_GT(servers_.back()->port(), 0) << "padlark-server " << i << " did not start";
        }
    }
    void TearDown() override {
        servers_.clear();
        BackendHarness::TearDown();
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    // A signed request to process `i`.
    TransportReply to(int i, const std::string& path, const std::string& body, const std::string& session = {}) {
        return raw_to(servers_[static_cast<std::size_t>(i)]->address(), path, body, session);
    }
    std::string sign_up_at(int i, const std::string& name) {
        const auto r = to(i, "/v1/user/create",
                          json{{"name", name}, {"password", "pw-" + name}, {"email", name + "@example.org"}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false).value("session", "");
    }

    // Ann's document, inserted through process 1; its id.
    std::string insert_for_ann(const std::string& ann, const json& document) {
        const auto r = to(1, "/v1/storage/insert",
                          json{{"database", "player"}, {"collection", "Ann"}, {"document", document}}.dump(), ann);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false)["documents"][0].value("id", "");
    }

    // `writers` threads, each through process writer % 3, merge `merges` times
    // the keys `keys(writer, i)` into Ann's document `id`, all at once. Returns
    // how many merges were not acknowledged.
    int merge_at_once(const std::string& ann, const std::string& id, int writers, int merges,
                      const std::function<json(int, int)>& keys) {
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int w = 0; w < writers; ++w) {
            threads.emplace_back([&, w] {
                for (int i = 0; i < merges; ++i) {
                    const json body = {{"database", "player"}, {"collection", "Ann"}, {"id", id}, {"keys", keys(w, i)}};
                    if (to(w % 3, "/v1/storage/merge", body.dump(), ann).status != 200) ++failed;
                }
            });
        }
        for (auto& t : threads) t.join();
        return failed;
    }

    std::string dir_, config_;
    std::vector<std::unique_ptr<ServerProcess>> servers_;
};

TEST_F(SharedStoreTest, ConcurrentMergesOfOneDocumentThroughThreeProcessesKeepEveryKey) {
    const std::string ann = sign_up_at(0, "Ann");
    const std::string id = insert_for_ann(ann, {{"name", "Ann"}});
    ASSERT_FALSE(id.empty());

    // Each writer merges keys of its own, through its own process, all at once.
    constexpr int kWriters = 9, kMerges = 25;
    EXPECT_EQ(merge_at_once(ann, id, kWriters, kMerges,
                            [](int w, int i) { return json{{"k" + std::to_string(w) + "_" + std::to_string(i), i}}; }),
              0);

    const auto found = to(2, "/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
    ASSERT_EQ(found.status, 200) << found.body;
    const auto doc = json::parse(json::parse(found.body)["documents"][0]["json"].get<std::string>());
    int missing = 0;
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kMerges; ++i) missing += doc.contains("k" + std::to_string(w) + "_" + std::to_string(i)) ? 0 : 1;
    EXPECT_EQ(missing, 0) << "of " << kWriters * kMerges << " acknowledged merges";
}

// Merges racing on one text key through three processes: the find index must
// end with the value the body ends with, and with no other.
TEST_F(SharedStoreTest, ConcurrentMergesOfOneTextKeyLeaveTheIndexAtTheBodysValue) {
    const std::string ann = sign_up_at(0, "Ann");
    const std::string id = insert_for_ann(ann, {{"turn", "none"}});
    ASSERT_FALSE(id.empty());

    constexpr int kWriters = 9, kMerges = 15;
    auto turn = [](int w, int i) { return "w" + std::to_string(w) + "_" + std::to_string(i); };
    EXPECT_EQ(merge_at_once(ann, id, kWriters, kMerges,
                            [&](int w, int i) { return json{{"turn", turn(w, i)}, {"n" + std::to_string(w), i}}; }),
              0);

    auto find = [&](int i, const std::string& value) {
        return to(i, "/v1/storage/find",
                  json{{"database", "player"}, {"collection", "Ann"}, {"key", "turn"}, {"value", value}}.dump());
    };
    std::string last;
    for (int w = 0; w < kWriters; ++w) {
        for (int i = 0; i < kMerges; ++i) {
            const auto r = find(w % 3, turn(w, i));
            if (r.status != 200) continue;
            EXPECT_TRUE(last.empty()) << "the index finds the document under two values: " << last << ", " << turn(w, i);
            last = turn(w, i);
            const auto doc = json::parse(json::parse(r.body)["documents"][0]["json"].get<std::string>());
            EXPECT_EQ(doc["turn"], last) << "the index and the body disagree";
            for (int k = 0; k < kWriters; ++k) EXPECT_EQ(doc["n" + std::to_string(k)], kMerges - 1) << "writer " << k;
        }
    }
    EXPECT_FALSE(last.empty()) << "the index lost the document";
    EXPECT_NE(find(0, "none").status, 200) << "the first value is still in the index";
}

// A process changes a document it wrote last from the body it wrote then; what
// another process wrote since must still count, for the keys kept and for the
// size limit, whichever way it went.
TEST_F(SharedStoreTest, AMergeThroughTheProcessThatWroteLastSeesWhatAnotherWroteSince) {
    const std::string ann = sign_up_at(0, "Ann");
    const std::string id = insert_for_ann(ann, {{"name", "Ann"}});
    ASSERT_FALSE(id.empty());
    auto merge = [&](int process, const json& keys) {
        const auto r = to(process, "/v1/storage/merge",
                          json{{"database", "player"}, {"collection", "Ann"}, {"id", id}, {"keys", keys}}.dump(), ann);
        const auto reply = json::parse(r.body, nullptr, false);
        return std::make_pair(r.status, r.status == 200 ? json::parse(reply["documents"][0]["json"].get<std::string>())
                                                        : reply);
    };
    ASSERT_EQ(merge(0, {{"a", 1}}).first, 200);
    ASSERT_EQ(merge(1, {{"b", 2}}).first, 200);
    const auto [status, doc] = merge(0, {{"c", 3}});
    ASSERT_EQ(status, 200) << doc.dump();
    EXPECT_EQ(doc, json({{"name", "Ann"}, {"a", 1}, {"b", 2}, {"c", 3}}));

    // Process 0 fills the document to nearly the limit, process 1 empties it
    // again: a merge through process 0 that would not fit what 0 wrote fits now.
    const std::size_t limit = 32 * 1024;
    const std::string big(limit - doc.dump().size() - 40, 'x');
    ASSERT_EQ(merge(0, {{"big", big}}).first, 200);
    ASSERT_EQ(merge(1, {{"big", ""}}).first, 200);
    const auto [grown, grown_doc] = merge(0, {{"pad", std::string(100, 'y')}});
    EXPECT_EQ(grown, 200) << grown_doc.dump().substr(0, 200);
    EXPECT_EQ(grown_doc.value("big", "?"), "");

    // The other way: process 0 wrote it small, process 1 filled it; the same
    // merge through 0 no longer fits, and nothing is written.
    ASSERT_EQ(merge(1, {{"big", big}, {"pad", ""}}).first, 200);
    const auto [refused, refusal] = merge(0, {{"pad", std::string(200, 'z')}});
    EXPECT_NE(refused, 200) << "a merge past the size limit was kept";
    const auto [after, kept] = merge(1, {{"name", "Ann"}});
    ASSERT_EQ(after, 200) << kept.dump().substr(0, 200);
    EXPECT_EQ(kept.value("pad", "?"), "");
    EXPECT_EQ(kept.value("big", "?"), big);
}

// The process remembers Ann's document from her merge; Bob naming its id in his
// own collection must still find nothing there, and change nothing of hers.
TEST_F(SharedStoreTest, ADocumentAProcessRemembersIsFoundOnlyInItsOwnCollection) {
    const std::string ann = sign_up_at(0, "Ann");
    const std::string bob = sign_up_at(0, "Bob");
    const std::string id = insert_for_ann(ann, {{"name", "Ann"}});
    ASSERT_FALSE(id.empty());
    auto merge = [&](const std::string& collection, const std::string& session, const json& keys) {
        return to(0, "/v1/storage/merge",
                  json{{"database", "player"}, {"collection", collection}, {"id", id}, {"keys", keys}}.dump(), session);
    };
    ASSERT_EQ(merge("Ann", ann, {{"a", 1}}).status, 200);
    ASSERT_EQ(merge("Ann", ann, {{"a", 2}}).status, 200);  // written from what the process remembered
    EXPECT_EQ(code_of(merge("Bob", bob, {{"a", "bob"}})), static_cast<int>(protocol::ErrorCode::NoDocumentFound));
    const auto r = merge("Ann", ann, {{"name", "Ann"}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(json::parse(json::parse(r.body)["documents"][0]["json"].get<std::string>()).value("a", 0), 2);
}

TEST_F(SharedStoreTest, EachQueueMessageReachesExactlyOneReceiverAcrossProcesses) {
    const std::string ann = sign_up_at(0, "Ann");
    ASSERT_EQ(to(0, "/v1/queue/create", R"({"name":"Ann","description":"invitations"})", ann).status, 200);
    constexpr int kMessages = 90;
    for (int i = 0; i < kMessages; ++i) {
        const auto r = to(i % 3, "/v1/queue/send",
                          json{{"name", "Ann"}, {"payload", "m" + std::to_string(i)}, {"expiry", 60000}}.dump(), ann);
        ASSERT_EQ(r.status, 200) << r.body;
    }
    // Six receivers, two per process, take until all were received (or for a
    // bounded number of rounds); an empty queue is the only other answer expected.
    std::mutex m;
    std::map<std::string, int> received;
    std::vector<std::string> unexpected;
    std::vector<std::thread> receivers;
    for (int r = 0; r < 6; ++r) {
        receivers.emplace_back([&, r] {
            for (int round = 0; round < 100; ++round) {
                {
                    std::lock_guard lock(m);
                    if (received.size() >= static_cast<std::size_t>(kMessages)) return;
                }
                const auto reply = to(r % 3, "/v1/queue/receive", R"({"name":"Ann","timeout":0})", ann);
                const auto j = json::parse(reply.body, nullptr, false);
                std::lock_guard lock(m);
                if (reply.status == 200 && j.contains("messages")) {
                    for (const auto& msg : j["messages"]) ++received[msg["payload"].get<std::string>()];
                } else if (code_of(reply) != static_cast<int>(protocol::ErrorCode::QueueEmpty)) {
                    unexpected.push_back(std::to_string(reply.status) + " " + reply.body);
                }
            }
        });
    }
    for (auto& t : receivers) t.join();
    for (const auto& u : unexpected) ADD_FAILURE() << "a receive answered " << u;
    EXPECT_EQ(received.size(), static_cast<std::size_t>(kMessages)) << "every message was received";
    for (const auto& [payload, times] : received) EXPECT_EQ(times, 1) << payload << " was handed out " << times << " times";
}

TEST_F(SharedStoreTest, AResetLinkSetsThePasswordOnceWhicheverProcessesItReaches) {
    sign_up_at(0, "Ann");
    ASSERT_EQ(to(0, "/v1/user/password/reset", R"({"name":"Ann"})").status, 200);
    // The mail lands in the outbox of the process that handled the request.
    std::string token;
    for (int tries = 0; tries < 200 && token.empty(); ++tries) {
        std::error_code ec;
        for (const auto& f : std::filesystem::directory_iterator(dir_ + "/p0/outbox", ec)) {
            std::ifstream in(f.path());
            const std::string mail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::smatch found;
            if (std::regex_search(mail, found, std::regex("token=([A-Za-z0-9_-]+)"))) token = found[1];
        }
        if (token.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(token.empty()) << "no reset mail in the outbox";

    // The same link, sent to two other processes at the same moment.
    const std::string form = "token=" + token + "&password=new-secret&confirm=new-secret";
    std::vector<int> statuses(2, 0);
    std::vector<std::thread> users;
    for (int k = 0; k < 2; ++k)
        users.emplace_back([&, k] { statuses[static_cast<std::size_t>(k)] = to(1 + k, "/reset", form).status; });
    for (auto& t : users) t.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1) << statuses[0] << " " << statuses[1];
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 404), 1) << "the second use finds the link spent";

    const auto login = to(2, "/v1/user/authenticate", R"({"name":"Ann","password":"new-secret"})");
    EXPECT_EQ(login.status, 200) << login.body;
}

// One backend on the test's PostgreSQL schema, and the database's other
// schemas, which other services (or test runs) use at the same time.
class SharedDatabaseTest : public BackendHarness {
protected:
    void SetUp() override {
        PADLARK_SKIP_WITHOUT_STORE();
        if (!test_store().postgresql) GTEST_SKIP() << "needs a PostgreSQL database (the postgresql. run)";
        BackendHarness::SetUp();
    }
    std::string raw_sign_up(const std::string& name) {
        const auto r = raw("/v1/user/create", json{{"name", name}, {"password", "pw"}, {"email", name + "@example.org"}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false).value("session", "");
    }
};

// A create of a queue and a send into it lock the same two names, the owner's
// and the queue's; taken in opposite orders they once deadlocked, and the
// database cancelled one of them (an internal error for the player).
TEST_F(SharedDatabaseTest, CreatesAndSendsOfOneQueueAtOnceAllSucceed) {
    const std::string ann = raw_sign_up("Ann");
    ASSERT_EQ(raw("/v1/queue/create", R"({"name":"Ann","description":"invitations"})", ann).status, 200);
    constexpr int kRounds = 150;
    std::mutex m;
    std::vector<std::string> failures;
    auto calls = [&](const std::string& path, const std::string& body) {
        return std::thread([&, path, body] {
            for (int i = 0; i < kRounds; ++i) {
                // Messages that expire at once: the queue never fills.
                const auto r = raw(path, body, ann);
                if (r.status != 200) {
                    std::lock_guard lock(m);
                    failures.push_back(path + ": " + std::to_string(r.status) + " " + r.body);
                }
            }
        });
    };
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k) {
        threads.push_back(calls("/v1/queue/create", R"({"name":"Ann","description":"invitations"})"));
        threads.push_back(calls("/v1/queue/send", R"({"name":"Ann","payload":"x","expiry":1})"));
    }
    for (auto& t : threads) t.join();
    EXPECT_TRUE(failures.empty()) << failures.size() << " calls failed, the first: " << failures.front();
}

// Merges waiting at once are written in one statement. One the server refuses
// (here by a rule an operator added to the table) fails alone; the merges
// written with it are kept and acknowledged.
TEST_F(SharedDatabaseTest, AMergeTheServerRefusesFailsAloneAmongTheMergesWrittenWithIt) {
    const std::string ann = raw_sign_up("Ann");
    constexpr int kDocs = 24, kRefused = 7;
    std::vector<std::string> ids;
    for (int i = 0; i < kDocs; ++i) {
        const auto r = raw("/v1/storage/insert",
                           json{{"database", "player"}, {"collection", "Ann"}, {"document", {{"name", "d" + std::to_string(i)}}}}.dump(),
                           ann);
        ASSERT_EQ(r.status, 200) << r.body;
        ids.push_back(json::parse(r.body)["documents"][0]["id"]);
    }
    {
        pqxx::connection c(test_store().connection);
        pqxx::work w(c);
        w.exec("SET LOCAL search_path TO " + w.quote_name(settings_.get_text("backend.postgresqlSchema")));
        w.exec("ALTER TABLE documents ADD CONSTRAINT no_poison CHECK (body NOT LIKE '%poison%')");
        w.commit();
    }
    auto merge = [&](int i, const json& keys) {
        return raw("/v1/storage/merge",
                   json{{"database", "player"}, {"collection", "Ann"}, {"id", ids[static_cast<std::size_t>(i)]}, {"keys", keys}}.dump(),
                   ann);
    };
    constexpr int kRounds = 5;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<TransportReply> replies(kDocs);
        std::vector<std::thread> threads;
        for (int i = 0; i < kDocs; ++i)
            threads.emplace_back([&, i] { replies[static_cast<std::size_t>(i)] = merge(i, {{"round", round}, {"note", i == kRefused ? "poison" : "fine"}}); });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kDocs; ++i) {
            const auto& r = replies[static_cast<std::size_t>(i)];
            if (i == kRefused) EXPECT_EQ(code_of(r), static_cast<int>(protocol::ErrorCode::InternalError)) << r.body;
            else EXPECT_EQ(r.status, 200) << "round " << round << ", document " << i << ": " << r.body;
        }
    }
    for (int i = 0; i < kDocs; ++i) {
        // A merge of nothing new answers with the document as it is kept.
        const auto r = merge(i, json::object({{"name", "d" + std::to_string(i)}}));
        ASSERT_EQ(r.status, 200) << r.body;
        const auto doc = json::parse(json::parse(r.body)["documents"][0]["json"].get<std::string>());
        if (i == kRefused) EXPECT_FALSE(doc.contains("note")) << "the refused merge left " << doc.dump();
        else EXPECT_EQ(doc.value("round", -1), kRounds - 1) << "document " << i;
    }
}

// Two stores on two schemas of one database take locks on the same names
// without waiting for each other.
TEST_F(SharedDatabaseTest, ANameLockedInOneSchemaDoesNotHoldUpAnother) {
    std::string error;
    auto open = [&](const std::string& schema) {
        PostgresqlStoreOptions o;
        o.connection = test_store().connection;
        o.schema = schema;
        o.writers = 1;
        o.max_readers = 1;
        return open_postgresql_store(o, error);
    };
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(randombytes_random());
    auto first = open("locks_a_" + tag);
    ASSERT_TRUE(first) << error;
    auto second = open("locks_b_" + tag);
    ASSERT_TRUE(second) << error;

    std::promise<void> holding, release;
    auto released = release.get_future().share();
    std::promise<bool> first_done;
    first->write(
        [&holding, released](StoreTxn& t) {
            t.find_queue("Ann");  // takes the name's lock until the commit
            holding.set_value();
            released.wait_for(std::chrono::seconds(60));
        },
        [&first_done](bool committed) { first_done.set_value(committed); });
    holding.get_future().wait();

    std::promise<bool> second_done;
    second->write([](StoreTxn& t) { t.find_queue("Ann"); }, [&second_done](bool committed) { second_done.set_value(committed); });
    auto second_result = second_done.get_future();
    const bool went_ahead = second_result.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release.set_value();
    EXPECT_TRUE(went_ahead) << "the other schema's write waited for this one's lock";
    EXPECT_TRUE(second_result.get());
    EXPECT_TRUE(first_done.get_future().get());
}

TEST_F(SharedStoreTest, FailedLoginsThroughSeveralProcessesCountTogether) {
    sign_up_at(0, "Ann");
    const int allowed = static_cast<int>(settings_.get_int("backend.loginFailuresPerName", 5));
    for (int i = 0; i < allowed; ++i) {
        const auto r = to(i % 3, "/v1/user/authenticate", json{{"name", "Ann"}, {"password", "guess" + std::to_string(i)}}.dump());
        EXPECT_EQ(code_of(r), static_cast<int>(protocol::ErrorCode::PasswordMismatch)) << r.body;
    }
    // No process has seen more than two of the failures; every one refuses.
    for (int i = 0; i < 3; ++i) {
        const auto r = to(i, "/v1/user/authenticate", R"({"name":"Ann","password":"pw-Ann"})");
        EXPECT_EQ(r.status, 429) << "process " << i << ": " << r.body;
    }
}

TEST_F(SharedStoreTest, ResetRequestsThroughSeveralProcessesCountTogether) {
    sign_up_at(0, "Ann");
    const int allowed = static_cast<int>(settings_.get_int("backend.resetRequestsPerName", 5));
    for (int i = 0; i < allowed; ++i) EXPECT_EQ(to(i % 3, "/v1/user/password/reset", R"({"name":"Ann"})").status, 200);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(to(i, "/v1/user/password/reset", R"({"name":"Ann"})").status, 429) << "process " << i;
}

TEST_F(SharedStoreTest, ARequestReplayedToAnotherProcessIsRefused) {
    const std::string ann = sign_up_at(0, "Ann");
    ASSERT_EQ(to(0, "/v1/queue/create", R"({"name":"Ann","description":"invitations"})", ann).status, 200);
    TransportRequest copied = signed_request(servers_[0]->address(), "/v1/queue/send",
                                             R"({"name":"Ann","payload":"once","expiry":60000})", ann);
    ASSERT_EQ(transport_.send_blocking(copied).status, 200);
    for (int i = 1; i < 3; ++i) {
        split_address(servers_[static_cast<std::size_t>(i)]->address(), copied.host, copied.port);
        const auto replayed = transport_.send_blocking(copied);
        EXPECT_EQ(replayed.status, 401) << "process " << i << ": " << replayed.body;
    }
    const auto got = to(2, "/v1/queue/receive", R"({"name":"Ann","timeout":0})", ann);
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(json::parse(got.body)["messages"].size(), 1u) << "the message was sent once";
}

// A receive waits in one process; the message comes through another. It is
// answered when the message is sent, long before its own wait ends.
TEST_F(SharedStoreTest, AReceiveWaitingInOneProcessWakesAtASendThroughAnother) {
    const std::string ann = sign_up_at(0, "Ann");
    ASSERT_EQ(to(0, "/v1/queue/create", R"({"name":"Ann","description":"invitations"})", ann).status, 200);
    for (int receiver = 0; receiver < 3; ++receiver) {
        const int sender = (receiver + 1) % 3;
        TransportReply got;
        std::chrono::steady_clock::duration waited{};
        std::thread waiting([&] {
            const auto start = std::chrono::steady_clock::now();
            got = to(receiver, "/v1/queue/receive", R"({"name":"Ann","timeout":20000})", ann);
            waited = std::chrono::steady_clock::now() - start;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto sent = to(sender, "/v1/queue/send",
                             json{{"name", "Ann"}, {"payload", "m" + std::to_string(receiver)}, {"expiry", 60000}}.dump(), ann);
        waiting.join();
        ASSERT_EQ(sent.status, 200) << sent.body;
        ASSERT_EQ(got.status, 200) << got.body;
        EXPECT_EQ(json::parse(got.body)["messages"][0]["payload"], "m" + std::to_string(receiver));
        EXPECT_LT(waited, std::chrono::seconds(10)) << "process " << receiver << " waited out its receive";
    }
}

}  // namespace
}  // namespace backend::testing
