// The backend service at its edge: signatures, sessions, bad input, slow
// clients, and durability when the process is killed.
#include "tests/platform/backend/backend_harness.h"
#include "tests/server/backend/server_process.h"

#include "protocol/session_token.h"
#include "protocol/voucher.h"
#include "server/backend/password_hasher.h"
#include "server/backend/sqlite_store.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

namespace backend::testing {
namespace {

using nlohmann::json;
using protocol::ErrorCode;

// Drives a running backend with real requests and checks the status and application code of each
// reply, then tests the store and the password hasher directly. Most cases go through raw(), which
// signs a request and sends it to address_; a case that needs a wrong signature or a half-sent
// request builds its own. Where the server must die abruptly, a ServerProcess is started and
// address_ is pointed at it, so the same raw() calls reach the new process. The store and hasher
// tests use no server: they call the store and hasher functions and look at what comes back.
int code(ErrorCode c) { return static_cast<int>(c); }

class BackendServiceTest : public BackendHarness {
protected:
    // Signs up through the raw API and returns the session token.
    std::string raw_sign_up(const std::string& name) {
        const auto r = raw("/v1/user/create", json{{"name", name}, {"password", "pw"}, {"email", name + "@example.org"}}.dump());
        // EXPECT and not ASSERT, because a fatal assertion needs a void function and this one
        // returns a string. An error reply that is a JSON object without a session field then
        // gives an empty token.
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false).value("session", "");
    }
};

TEST_F(BackendServiceTest, RequestsWithoutTheAppsSignatureAreRefused) {
    const std::string body = R"({"name":"Ann"})";
    // The control for the cases below: the same path and body, correctly signed, get past the
    // signature check and fail only because nobody called Ann has signed up in this test.
    EXPECT_EQ(raw("/v1/user/fetch", body).status, 404) << "signed: reaches the operation (no such user)";

    struct Case {
        const char* what;
        TransportReply reply;
    };
    TransportRequest unsigned_req;
    split_address(address_, unsigned_req.host, unsigned_req.port);
    unsigned_req.target = "/v1/user/fetch";
    unsigned_req.body = body;
    // The requests are sent while this array is being built, one after another; the loop
    // afterwards only looks at the stored replies.
    const Case cases[] = {
        {"no headers", transport_.send_blocking(unsigned_req)},
        {"signed with another secret", raw("/v1/user/fetch", body, "", 0, std::string(64, 'a'))},
        {"timestamp 10 minutes old", raw("/v1/user/fetch", body, "", -600)},
        {"timestamp 10 minutes ahead", raw("/v1/user/fetch", body, "", 600)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reply.status, 401) << c.what;
        EXPECT_EQ(code_of(c.reply), code(ErrorCode::NotAuthorized)) << c.what;
    }
    // A signature covers the body: the same headers with another body fail.
    TransportRequest tampered;
    split_address(address_, tampered.host, tampered.port);
    tampered.target = "/v1/user/fetch";
    const std::string stamp = std::to_string(std::time(nullptr));
    const std::string nonce = protocol::new_request_nonce();
    // The signature is computed over body, which names Ann, while the request carries Bob. Both
    // bodies are 14 bytes long, so a check of the length alone would not notice the swap.
    // Timestamp and nonce are fresh and match the signed ones, which leaves the body as the only
    // difference.
    tampered.headers = {{"X-Padlark-Api-Key", settings_.get_text("app.apiKey")},
                        {"X-Padlark-Timestamp", stamp},
                        {"X-Padlark-Nonce", nonce},
                        {"X-Padlark-Signature", protocol::request_signature(settings_.get_text("app.secretKey"),
                                                                            {"POST", "/v1/user/fetch", stamp, nonce, "", body})}};
    tampered.body = R"({"name":"Bob"})";
    EXPECT_EQ(transport_.send_blocking(tampered).status, 401);
}

TEST_F(BackendServiceTest, SessionsMustBeValidUnexpiredAndTheirOwn) {
    const std::string ann = raw_sign_up("Ann");
    ASSERT_FALSE(ann.empty());
    const std::string key = settings_.get_text("server.sessionKey");
    const std::string doc = R"({"database":"player","collection":"Ann","document":{"name":"Ann"}})";
    // Shows that this very document is accepted with Ann's own session, so each refusal below
    // comes from the session and not from the request.
    EXPECT_EQ(raw("/v1/storage/insert", doc, ann).status, 200);

    struct Case {
        const char* what;
        std::string session;
    };
    // Each token is wrong in one respect. The expired one has the right user and key but ended a
    // second ago; the one with another key still has 600 seconds to run; Bob's is a genuine
    // session, but the collection is Ann's. The voucher names Ann and is within its 60 seconds,
    // yet it must not pass where a session is expected.
    const Case refused[] = {
        {"no session", ""},
        {"expired", protocol::issue_session_token("Ann", std::time(nullptr) - 1, key)},
        {"signed with another key", protocol::issue_session_token("Ann", std::time(nullptr) + 600, "another-key-0123456789")},
        {"another player's", raw_sign_up("Bob")},
        {"a voucher is no session",
         protocol::issue_voucher(protocol::make_voucher("Ann", "player", "Ann", "", {"name"}, std::time(nullptr), 60),
                                 settings_.get_text("server.voucherKey"))},
        {"garbage", "abc.def"},
    };
    for (const auto& c : refused) {
        const auto r = raw("/v1/storage/insert", doc, c.session);
        EXPECT_EQ(r.status, 401) << c.what;
        EXPECT_EQ(code_of(r), code(ErrorCode::NotAuthorized)) << c.what;
    }

    // An expired session does not spoil an open read.
    const auto read = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})",
                          protocol::issue_session_token("Ann", std::time(nullptr) - 1, key));
    EXPECT_EQ(read.status, 200) << read.body;

    // A session past half its life comes back renewed with the reply.
    const auto old = protocol::issue_session_token("Ann", std::time(nullptr) + 60, key);
    const auto r = raw("/v1/storage/insert", doc, old);
    ASSERT_EQ(r.status, 200);
    const auto renewed = r.headers.find("x-padlark-session-renewed");
    // Fatal, because the iterator is dereferenced on the next line.
    ASSERT_NE(renewed, r.headers.end());
    const auto claims = protocol::verify_session_token(renewed->second, key, std::time(nullptr));
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->user, "Ann");
    // The old token ended 60 seconds from now. An expiry more than 86400 seconds (one day) ahead
    // therefore proves that a new one was issued and the old one was not just echoed.
    EXPECT_GT(claims->expires_at, std::time(nullptr) + 86400);
}

TEST_F(BackendServiceTest, BadInputGetsAClearErrorAndWritesNothing) {
    const std::string ann = raw_sign_up("Ann");
    struct Case {
        const char* what;
        std::string path, body;
        int status, app_code;
    };
    // In each row the application code is the HTTP status plus 1000, for example 413 and 1413. The
    // control character case is well-formed JSON, since dump() escapes the newline, so it is the
    // decoded name that is refused. The oversized body comes to 40010 bytes: 40000 of padding and
    // 10 of JSON around it.
    const Case cases[] = {
        {"malformed JSON", "/v1/storage/insert", "{\"database\":", 400, 1400},
        {"body not an object", "/v1/storage/insert", "[1,2]", 400, 1400},
        {"missing field", "/v1/storage/insert", R"({"database":"player","collection":"Ann"})", 400, 1400},
        {"wrong type", "/v1/storage/insert", R"({"database":"player","collection":"Ann","document":"text"})", 400, 1400},
        {"number for a name", "/v1/user/fetch", R"({"name":42})", 400, 1400},
        {"empty name", "/v1/user/fetch", R"({"name":""})", 400, 1400},
        {"name too long", "/v1/user/fetch", json{{"name", std::string(300, 'x')}}.dump(), 400, 1400},
        {"control character", "/v1/user/fetch", json{{"name", "An\nn"}}.dump(), 400, 1400},
        {"negative expiry", "/v1/queue/send", R"({"name":"Ann","payload":"x","expiry":-5})", 400, 1400},
        {"fractional seconds", "/v1/timer/set", R"({"name":"t","seconds":1.5})", 400, 1400},
        {"unknown route", "/v1/nothing", "{}", 404, 1404},
        {"oversized body", "/v1/storage/insert", json{{"pad", std::string(40000, 'x')}}.dump(), 413, 1413},
    };
    for (const auto& c : cases) {
        // Ann's valid session goes with every case, so a refusal cannot be put down to a missing
        // sign-in.
        const auto r = raw(c.path, c.body, ann);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(code_of(r), c.app_code) << c.what;
    }
    const auto found = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"database","value":"player"})");
    EXPECT_EQ(code_of(found), code(ErrorCode::NoDocumentFound)) << "no refused insert left anything behind";
    // Ann signed up at the start of this test, hence 200 here where the signature test gets 404
    // for the same body.
    EXPECT_EQ(raw("/v1/user/fetch", R"({"name":"Ann"})").status, 200) << "the server goes on serving";
}

TEST_F(BackendServiceTest, ASlowClientIsCutOffWhileOthersAreServed) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    std::string host, port;
    split_address(address_, host, port);
    sa.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
    // Only the port is taken from address_; the connection itself is made to the loopback address.
    inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
    // The header block lacks the blank line that would end it, and none of the 100 announced body
    // bytes follow, so the server is left waiting for the rest of the request.
    const std::string partial = "POST /v1/user/fetch HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n";
    ASSERT_EQ(::send(fd, partial.data(), partial.size(), 0), static_cast<ssize_t>(partial.size()));

    // No user exists in this test, so 404 is the normal answer and shows that the request was
    // handled while the other connection hangs.
    EXPECT_EQ(raw("/v1/user/fetch", R"({"name":"Ann"})").status, 404) << "others are served meanwhile";
    // The request time-out of the test settings is 1 s: the server closes the connection.
    timeval tv{5, 0};
    // Keeps recv from blocking for good if the server does not close the connection.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char buf[256];
    const auto t0 = std::chrono::steady_clock::now();
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    // recv returns 0 for an orderly close and -1 for an error, and running into the 5 second
    // receive time-out is also -1. The time check below tells them apart: a time-out would take 5
    // seconds, longer than the 4 allowed.
    EXPECT_LE(n, 0) << "closed without a reply";
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(4000));
    ::close(fd);
}

TEST_F(BackendServiceTest, OpenWaitsAreBounded) {
    auto s = test_settings();
    s.set("backend.maxWaitsPerUser", "2");
    // The limit has to be in the settings given to start(), so the harness is taken down and
    // brought up again with the changed copy before anyone signs up.
    TearDown();
    data_dir_.clear();
    start(s);
    const std::string ann = raw_sign_up("Ann");
    ASSERT_EQ(raw("/v1/queue/create", R"({"name":"q","description":""})", ann).status, 200);
    std::atomic<int> done{0};
    // Sized up front so that each thread writes only its own element and the vector never
    // reallocates. No lock is needed, as the results are read after the joins.
    std::vector<int> codes(3, 0);
    std::vector<std::thread> waits;
    for (int i = 0; i < 3; ++i) {
        waits.emplace_back([&, i] {
            codes[i] = code_of(raw("/v1/queue/receive", R"({"name":"q","timeout":1500})", ann));
            ++done;
        });
        // Staggers the calls: they start at about 0, 150 and 300 ms and each may wait 1500 ms. The
        // first two are thus still open when the third arrives, which is the one over the limit of
        // 2.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    for (auto& t : waits) t.join();
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code(ErrorCode::QueueEmpty)), 2);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), code(ErrorCode::TooManyWaits)), 1);
}

// Stopping the server while receives wait, hashes run and writes are queued
// ends cleanly; the waiting calls fail as transport failures.
TEST_F(BackendServiceTest, StopsCleanlyWithCallsInFlight) {
    sign_up(*client_, "Ann");
    ASSERT_TRUE(run([&](CallbackPtr cb) { return QueueService(*client_).createPullQueue("Ann", "", cb); }).ok);
    int failures = 0;
    auto cb = make_callback([](const Response&) {}, [&](const BackendError&) { ++failures; });
    // A wait of 20 seconds is longer than the 5 seconds allowed for the stop plus the 10 seconds
    // of draining below. No receive can therefore run out by itself and be mistaken for one ended
    // by the stop.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(QueueService(*client_).receiveQueueMessage("Ann", 20000, cb));
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(UserService(*client_).authenticateUser("Ann", "pw-Ann", make_callback({})));
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(ScoreBoardService(*client_).saveScore("Padlark", "Ann", i, make_callback({})));
    // Gives the calls time to reach the server, so that the stop meets work in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t0 = std::chrono::steady_clock::now();
    server_.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Drains queue_ until all four failures are counted; the deadline turns a lost callback into a
    // failed check instead of a hang.
    while (failures < 4 && std::chrono::steady_clock::now() < deadline) {
        queue_.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(failures, 4) << "each waiting receive learns that no reply will come";
}

// A write whose work fails leaves nothing, while the writes committed with it stay.
TEST(SqliteStoreTest, AFailedWriteRollsBackAloneInItsBatch) {
    const std::string dir = temp_dir("store");
    std::string error;
    auto store = open_sqlite_store({dir + "/s.sqlite"}, error);
    ASSERT_TRUE(store) << error;
    std::mutex m;
    std::condition_variable cv;
    int finished = 0;
    std::vector<bool> committed(3);
    // Makes the completion callback for write i. It refers to locals of this test, so the test
    // must not go on to its end before all three have run. The lock also matters for committed:
    // vector<bool> packs its elements into shared words, so even writes to different indexes would
    // race.
    auto done = [&](int i) {
        return [&, i](bool ok) {
            std::lock_guard lock(m);
            committed[i] = ok;
            ++finished;
            cv.notify_all();
        };
    };
    store->write([](StoreTxn& t) { t.insert_queue({"a", "", "x", ""}); }, done(0));
    // The insert is done before the throw, so there is a change to undo, not merely a write that
    // never began.
    store->write([](StoreTxn& t) {
        t.insert_queue({"b", "", "x", ""});
        throw StoreError("fails half-way");
    }, done(1));
    store->write([](StoreTxn& t) { t.insert_queue({"a", "", "x", ""}); }, done(2));  // duplicate key
    {
        std::unique_lock lock(m);
        // The predicate covers callbacks that finish before the wait begins as well as spurious
        // wake-ups.
        cv.wait(lock, [&] { return finished == 3; });
    }
    EXPECT_TRUE(committed[0]);
    EXPECT_FALSE(committed[1]);
    EXPECT_FALSE(committed[2]);
    store->read([](StoreTxn& t) {
        EXPECT_TRUE(t.find_queue("a"));
        EXPECT_FALSE(t.find_queue("b")) << "the failed write left nothing";
    });
    // The store is closed before its folder is removed, so the database file is not deleted while
    // in use.
    store->close();
    std::filesystem::remove_all(dir);
}

TEST_F(BackendServiceTest, AcknowledgedWritesSurviveSigkill) {
    const std::string dir = temp_dir("durable");
    const std::string config = dir + "/test.toml";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a server reads it. Both server starts use this same file.
    std::ofstream(config) << "[backend]\nhashOpsLimit = 1\nhashMemLimitKiB = 8\nioThreads = 2\n" << store_toml_lines(settings_);
    std::string doc_id;
    std::set<std::string> acknowledged;
    {
        ServerProcess server(dir + "/data", config);
        ASSERT_GT(server.port(), 0) << "padlark-server did not start";
        address_ = server.address();
        const std::string ann = raw_sign_up("Ann");
        const auto inserted = raw("/v1/storage/insert", R"({"database":"player","collection":"Ann","document":{"name":"Ann"}})", ann);
        ASSERT_EQ(inserted.status, 200);
        doc_id = json::parse(inserted.body)["documents"][0]["id"];

        // 8 writers merge their own keys; the server is killed while they are still writing.
        std::mutex m;
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 8; ++w) {
            writers.emplace_back([&, w] {
                // Writer 3 sends k3_0, k3_1 and so on, so no two writers share a key and a missing
                // key can only be a lost merge.
                for (int i = 0; !stop && i < 1000; ++i) {
                    const std::string key = "k" + std::to_string(w) + "_" + std::to_string(i);
                    const auto r = raw("/v1/storage/merge",
                                       json{{"database", "player"}, {"collection", "Ann"}, {"id", doc_id}, {"keys", {{key, i}}}}.dump(), ann);
                    // A merge without a 200 is not recorded. It may or may not have reached the
                    // store, and the test demands nothing of it.
                    if (r.status != 200) return;
                    std::lock_guard lock(m);
                    acknowledged.insert(key);
                }
            });
        }
        while (true) {
            {
                std::lock_guard lock(m);
                // 400 keys are about 50 for each writer, far from the 8000 they could send
                // together, so they are still busy when the kill comes.
                if (acknowledged.size() >= 400) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The kill comes before stop is set. The other way round the writers could finish their
        // calls first, and the kill would hit an idle server.
        server.kill(SIGKILL);
        stop = true;
        // After the joins no thread touches acknowledged, so it can be read below without the
        // lock.
        for (auto& t : writers) t.join();
    }
    ServerProcess restarted(dir + "/data", config);
    ASSERT_GT(restarted.port(), 0);
    address_ = restarted.address();
    const auto found = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
    ASSERT_EQ(found.status, 200) << found.body;
    // Parsed twice because the reply holds the document as a string in its json field.
    const auto doc = json::parse(json::parse(found.body)["documents"][0]["json"].get<std::string>());
    std::size_t missing = 0;
    for (const auto& key : acknowledged) missing += doc.contains(key) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged merges";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace backend::testing

namespace backend::testing {
namespace {

// Hashes made by the helper process and in-process are the same Argon2id strings.
TEST(PasswordHasherTest, HelperProcessHashesAndChecksLikeLibsodium) {
    const std::string helper = std::string(PADLARK_BINARY_DIR) + "/app/padlark-hasher";
    ASSERT_TRUE(set_password_hasher_program(helper));
    const HashCost cost = minimum_hash_cost();
    const std::string hash = hash_password("correct horse", cost);
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
    EXPECT_TRUE(verify_password(hash, "correct horse"));
    EXPECT_FALSE(verify_password(hash, "wrong horse"));
    // A string that is no hash at all must give false, just like a wrong password.
    EXPECT_FALSE(verify_password("not a hash", "correct horse"));
    ASSERT_TRUE(set_password_hasher_program(""));
    EXPECT_TRUE(verify_password(hash, "correct horse")) << "the in-process check reads the helper's hash";
    EXPECT_TRUE(verify_password(hash_password("x", cost), "x"));
    EXPECT_FALSE(set_password_hasher_program("/nonexistent/padlark-hasher"));
}

// Working memory past a few MiB is mapped on huge pages inside the helper, and
// kept from one hash to the next of the same size: what it hashes there, in
// any order of sizes, must still check in-process, and the other way round.
TEST(PasswordHasherTest, HelperHashesOnLargeMemoryCheckInProcess) {
    const std::string helper = std::string(PADLARK_BINARY_DIR) + "/app/padlark-hasher";
    // 24 << 20 is 25165824 bytes (24 MiB), and the smaller cost uses 8 MiB; both are past the few
    // MiB mentioned above.
    const HashCost big{1, std::size_t{24} << 20};
    const HashCost smaller{2, std::size_t{8} << 20};
    ASSERT_TRUE(set_password_hasher_program(helper));
    std::vector<std::pair<std::string, std::string>> by_helper;  // password, hash
    // The order covers a repeat of the same size (big, big and smaller, smaller) as well as
    // changes in both directions.
    for (const HashCost& cost : {big, big, smaller, big, smaller, smaller}) {
        const std::string password = "lily pad " + std::to_string(by_helper.size());
        by_helper.emplace_back(password, hash_password(password, cost));
        EXPECT_TRUE(verify_password(by_helper.back().second, password));
        // One letter more than the right password, so a check that always says yes would be
        // caught.
        EXPECT_FALSE(verify_password(by_helper.back().second, password + "s"));
    }
    ASSERT_TRUE(set_password_hasher_program(""));
    for (const auto& [password, hash] : by_helper)
        EXPECT_TRUE(verify_password(hash, password)) << "helper's hash " << password << " checks in-process";
    // The other direction: hashed in-process, then checked by the helper.
    const std::string in_process = hash_password("lily pad", big);
    ASSERT_TRUE(set_password_hasher_program(helper));
    EXPECT_TRUE(verify_password(in_process, "lily pad"));
    EXPECT_FALSE(verify_password(in_process, "lily pads"));
    // The choice of hasher is not tied to this test, so it is set back to in-process hashing for
    // whatever runs next.
    ASSERT_TRUE(set_password_hasher_program(""));
}

}  // namespace
}  // namespace backend::testing
