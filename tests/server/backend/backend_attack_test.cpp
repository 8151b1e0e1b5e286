// The backend tried as an attacker would, over loopback: each test holds one
// kind of attack and shows that it now fails while the honest use still works.
#include "tests/platform/backend/backend_harness.h"

#include "protocol/session_token.h"
#include "protocol/voucher.h"

#include "server/keys/server_keys.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <ctime>
#include <fstream>
#include <thread>

namespace backend::testing {
namespace {

using nlohmann::json;
using protocol::ErrorCode;

// The enum becomes a plain int so that it can be compared with what code_of() returns, and a
// failed expectation then prints the number.
int code(ErrorCode c) { return static_cast<int>(c); }

// A TCP connection to the server from a chosen loopback address (all of
// 127.0.0.0/8 reaches the server on 127.0.0.1), for limits per address.
class RawConnection {
public:
    // Binding before connecting is what sets the source address the server sees. The local port
    // stays 0 from the zeroed sockaddr_in, so the kernel picks a free one and several connections
    // can come from one address. A failed connect is only recorded in connected_, and nothing
    // throws.
    RawConnection(const std::string& from, int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server) == 0;
    }
    // The object owns its socket, so the connection lasts exactly as long as the object. Tests
    // that need a connection held open keep the object in a variable or a vector, and a temporary
    // hangs up at the end of its statement.
    ~RawConnection() { ::close(fd_); }
    bool connected() const { return connected_; }
    // The bytes go out as given, so the caller passes a whole HTTP request such as request_text()
    // builds. The negation and the cast only keep the compiler quiet about the unused result.
    void send(const std::string& text) { (void)!::write(fd_, text.data(), text.size()); }
    // What arrives within `ms`; stops early once the server closes.
    std::string read_for(int ms, bool* closed = nullptr) {
        std::string out;
        // One deadline covers the whole call, so bytes that trickle in do not extend it. On a
        // connection the server keeps open the call takes the full time, even when the reply came
        // at once, and tests that chain several calls have to count that in.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        if (closed) *closed = false;
        while (std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The time left is rounded down to whole milliseconds and may reach 0 or less: with
            // 0.4 ms to go it is 0. At least 1 is passed, because poll() takes a negative timeout
            // to mean no limit. A timeout or an interrupted poll goes back to the loop condition.
            if (::poll(&p, 1, static_cast<int>(std::max<long long>(1, left.count()))) <= 0) continue;
            char buf[4096];
            const auto n = ::read(fd_, buf, sizeof buf);
            // Zero is the server's orderly close and a negative value a read error such as a
            // reset. Both count as closed, while running out of time leaves the flag false. Text
            // received before the close is still returned.
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Adds to the harness the steps these tests share: a restart with other limits, requests as raw
// text for RawConnection, and short forms of sign-up, login, insert and merge. Accounts keep their
// record in the database "player", in a collection named after the player.
class BackendAttackTest : public BackendHarness {
protected:
    // Starts from new test settings each time, so overrides do not add up: a second restart drops
    // those of the first. Tests sign their players up after calling it, since it is not meant to
    // carry accounts or sessions over. A test that needs the old data starts the server again by
    // itself, without the teardown and the cleared folder.
    void restart(const std::vector<std::pair<std::string, std::string>>& overrides) {
        auto s = test_settings();
        for (const auto& [k, v] : overrides) s.set(k, v);
        TearDown();
        data_dir_.clear();
        start(s);
    }
    int port() const { return std::stoi(address_.substr(address_.rfind(':') + 1)); }
    // A signed request as raw HTTP text, for sending from another address.
    std::string request_text(const std::string& path, const std::string& body, const std::string& session = {}) {
        const std::string stamp = std::to_string(std::time(nullptr));
        // A new nonce for each call means that two requests with the same path and body are still
        // two requests to the server, so a test can send the same health check many times without
        // it counting as a repeat.
        const std::string nonce = protocol::new_request_nonce();
        std::string t = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
        t += std::string(protocol::kHeaderApiKey) + ": " + settings_.get_text("app.apiKey") + "\r\n";
        t += std::string(protocol::kHeaderTimestamp) + ": " + stamp + "\r\n";
        t += std::string(protocol::kHeaderNonce) + ": " + nonce + "\r\n";
        // Without a session the header is left out, but the empty string still takes its place
        // among the signed fields. The session passed to the signature and the one in the header
        // must be the same, or the server answers 401.
        if (!session.empty()) t += std::string(protocol::kHeaderSession) + ": " + session + "\r\n";
        t += std::string(protocol::kHeaderSignature) + ": " +
             protocol::request_signature(settings_.get_text("app.secretKey"), {"POST", path, stamp, nonce, session, body}) + "\r\n";
        // The length is counted in bytes, and the body follows the empty line unchanged, because
        // the signature was made over exactly these bytes.
        t += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return t;
    }
    // A JSON answer without a session gives an empty string, so a refused login does not fail
    // here. The caller finds out by checking the string or by the status of the next request made
    // with it.
    std::string sign_in(const std::string& name, const std::string& password = "pw") {
        const auto r = raw("/v1/user/authenticate", json{{"name", name}, {"password", password}}.dump());
        return json::parse(r.body, nullptr, false).value("session", "");
    }
    // Unlike sign_in(), this expects success, as the tests build on the account. The session
    // returned is the player's first, and a later sign_in() gives a further one beside it.
    std::string raw_sign_up(const std::string& name, const std::string& password = "pw") {
        const auto r = raw("/v1/user/create", json{{"name", name}, {"password", password}, {"email", name + "@example.org"}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false).value("session", "");
    }
    // The collection is the player's name and the record starts with gameslost at 0, so a later
    // merge shows as a changed number. The returned id is the server's and is what merge() needs
    // to name the record.
    std::string insert_record(const std::string& name, const std::string& session) {
        const auto r = raw("/v1/storage/insert",
                           json{{"database", "player"}, {"collection", name}, {"document", {{"name", name}, {"gameslost", 0}}}}.dump(),
                           session);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false)["documents"][0].value("id", "");
    }
    // The reply is handed back unchecked because many callers expect a refusal. Only the keys
    // given are sent, and a voucher travels in a header of its own, which is absent when the
    // voucher is empty.
    TransportReply merge(const std::string& collection, const std::string& id, const json& keys, const std::string& session,
                         const std::string& voucher = {}) {
        std::vector<std::pair<std::string, std::string>> extra;
        if (!voucher.empty()) extra.emplace_back(std::string(protocol::kHeaderVouch), voucher);
        return raw("/v1/storage/merge", json{{"database", "player"}, {"collection", collection}, {"id", id}, {"keys", keys}}.dump(),
                   session, 0, {}, std::move(extra));
    }
    // The offset and the life are in seconds: an offset of -120 with a life of 60 gives a voucher
    // that ran out a minute ago. An empty key means the server's voucher key; passing another one
    // makes a voucher that is well formed but wrongly signed.
    std::string voucher(const std::string& writer, const std::string& collection, std::vector<std::string> keys,
                        std::int64_t issued_offset = 0, std::int64_t life = 60, const std::string& key = {}) {
        return protocol::issue_voucher(protocol::make_voucher(writer, "player", collection, "", std::move(keys),
                                                              std::time(nullptr) + issued_offset, life),
                                       key.empty() ? settings_.get_text("server.voucherKey") : key);
    }
};

TEST_F(BackendAttackTest, AVoucherAllowsOneWriteByItsWriterOfItsRecordAndKeys) {
    const std::string ann = raw_sign_up("Ann");
    const std::string bob = raw_sign_up("Bob");
    const std::string carl = raw_sign_up("Carl");
    const std::string id = insert_record("Ann", ann);
    const json loss = {{"gameslost", 1}};

    // The voucher lets Bob write two named keys of Ann's record. The two refused tries come before
    // the good one on purpose: they must not use the voucher up, or Bob's own write after them
    // would fail.
    const std::string good = voucher("Bob", "Ann", {"gameslost", "gamescompleted"});
    EXPECT_EQ(merge("Ann", id, loss, "", good).status, 401) << "a voucher without the writer's session";
    EXPECT_EQ(merge("Ann", id, loss, carl, good).status, 401) << "a voucher used by another player";
    const auto first = merge("Ann", id, loss, bob, good);
    EXPECT_EQ(first.status, 200) << first.body;
    // The value differs from the first write but the key is one the voucher names, so the only
    // ground for refusal is that the voucher has been used.
    EXPECT_EQ(merge("Ann", id, {{"gameslost", 2}}, bob, good).status, 401) << "the same voucher again";

    struct Case {
        const char* what;
        std::string voucher;
        json keys;
    };
    // Each case differs from a good voucher in a single respect, and Bob's own session is sent
    // with all of them, so the 401 can be traced to that one difference. The last two make sure
    // that a session key or a session token cannot stand in for a voucher key or a voucher.
    const Case refused[] = {
        {"a key the voucher does not name", voucher("Bob", "Ann", {"gameslost"}), {{"gameswon", 99}}},
        {"another record", voucher("Bob", "Carl", {"gameslost"}), loss},
        {"expired", voucher("Bob", "Ann", {"gameslost"}, -120, 60), loss},
        {"signed with the session key", voucher("Bob", "Ann", {"gameslost"}, 0, 60, settings_.get_text("server.sessionKey")), loss},
        {"a session token for a voucher", protocol::issue_session_token("Ann", std::time(nullptr) + 60, settings_.get_text("server.sessionKey")), loss},
    };
    for (const auto& c : refused) {
        const auto r = merge("Ann", id, c.keys, bob, c.voucher);
        EXPECT_EQ(r.status, 401) << c.what;
        EXPECT_EQ(code_of(r), code(ErrorCode::NotAuthorized)) << c.what;
    }
    const auto found = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
    // The reply carries each document as JSON text inside JSON, hence the two parses. Most refused
    // cases would have written the same value 1 again, so for them the status checked above is the
    // proof, and this check catches the 2 and the 99.
    const auto doc = json::parse(json::parse(found.body)["documents"][0]["json"].get<std::string>());
    EXPECT_EQ(doc["gameslost"], 1) << "only the one vouched write landed";
    EXPECT_FALSE(doc.contains("gameswon"));
}

TEST_F(BackendAttackTest, IdsBeyondSixtyThreeBitsAreNoDocument) {
    const std::string ann = raw_sign_up("Ann");
    const std::string id = insert_record("Ann", ann);
    // 2^64 + id wraps to id in unchecked 64-bit arithmetic.
    for (const std::string bad : {std::string("18446744073709551617"), std::string("9223372036854775808"),
                                  std::string("-1"), std::string("1e3"), std::string("0")}) {
        // 2^64 is 18446744073709551616, so the first id would wrap to 1. The second is 2^63, one
        // more than a signed 64-bit number holds. The others are negative, not plain digits, and
        // zero. All must look like a missing record and not like a server error.
        const auto r = merge("Ann", bad, {{"gameslost", 5}}, ann);
        EXPECT_EQ(code_of(r), code(ErrorCode::NoDocumentFound)) << bad << ": " << r.body;
    }
    // The real id with the same keys and session works, so the refusals above came from the ids
    // alone.
    EXPECT_EQ(merge("Ann", id, {{"gameslost", 5}}, ann).status, 200);
}

// ---- Login guessing ----------------------------------------------------------

TEST_F(BackendAttackTest, ParallelGuessesAreCountedBeforeTheyAreHashed) {
    raw_sign_up("Ann", "right");
    // Far more guesses than the limit allows, all in flight together. If the server counted a
    // failure only after hashing the password, many of them would pass the check while the count
    // was still low.
    constexpr int kGuesses = 40;
    std::atomic<int> checked{0}, limited{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuesses; ++i)
        guessers.emplace_back([&, i] {
            const auto r = raw("/v1/user/authenticate", json{{"name", "Ann"}, {"password", "guess" + std::to_string(i)}}.dump());
            // Every reply should be either a limit or a wrong password. Anything else adds to
            // neither counter, and the sum checked below then falls short of 40.
            if (r.status == 429) ++limited;
            else if (code_of(r) == code(ErrorCode::PasswordMismatch)) ++checked;
        });
    for (auto& t : guessers) t.join();
    const int allowed = static_cast<int>(settings_.get_int("backend.loginFailuresPerName", 5));
    // With a limit of 5 no more than 5 guesses may reach the password check, so at least 35 of the
    // 40 are turned away. It is an upper bound only.
    EXPECT_LE(checked, allowed) << "passwords checked in one burst";
    EXPECT_EQ(checked + limited, kGuesses);
    // Even the right password gets 429 now. A login that succeeded here would tell a guesser that
    // he had found it, in spite of the limit.
    EXPECT_EQ(raw("/v1/user/authenticate", R"({"name":"Ann","password":"right"})").status, 429)
        << "the pair waits out its window";
}

TEST_F(BackendAttackTest, BadLoginsFromOneAddressSlowItDownButLockNoOneOut) {
    // A low threshold and a delay of at most one second keep the test short while the slowing can
    // still be measured.
    restart({{"backend.loginFailuresPerAddress", "3"}, {"backend.loginMaxDelaySeconds", "1"}});
    raw_sign_up("Ann", "right");
    // Six different names, so no single name collects enough failures to be limited. What adds up
    // is the count of the address, which passes its limit of 3, and still the answer is
    // UserNotFound and not a refusal.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(code_of(raw("/v1/user/authenticate", json{{"name", "random" + std::to_string(i)}, {"password", "x"}}.dump())),
                  code(ErrorCode::UserNotFound));
    // A player behind the same address still signs in, only a little later.
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = raw("/v1/user/authenticate", R"({"name":"Ann","password":"right"})");
    EXPECT_EQ(r.status, 200) << r.body;
    // The bound lies 100 ms under the one-second delay to leave room for timing. The successful
    // login has to wait too, since the address and not the name is slowed.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900)) << "the address is slowed";
}

TEST_F(BackendAttackTest, SignUpsAreLimitedPerAddressAndNeverHoldALoginBack) {
    // Hashes slow enough (tens of ms each) that the queued sign-ups are still
    // waiting when the login arrives, even on a machine busy with other tests.
    restart({{"backend.signUpsPerAddress", "1000"}, {"backend.hashThreads", "1"}, {"backend.hashQueueSignUps", "4"},
             {"backend.hashOpsLimit", "8"}, {"backend.hashMemLimitKiB", "16384"}});
    raw_sign_up("Ann", "right");
    // With one hash thread and four places in the sign-up queue, 16 sign-ups at once must overflow
    // it. The limit per address is raised to 1000 so that the refusals can come from the full
    // queue and not from that limit.
    std::atomic<int> busy{0}, created{0};
    std::atomic<std::int64_t> last_sign_up_ns{0};
    std::vector<std::thread> flood;
    for (int i = 0; i < 16; ++i)
        flood.emplace_back([&, i] {
            const auto r = raw("/v1/user/create",
                               json{{"name", "flood" + std::to_string(i)}, {"password", "p"}, {"email", "f" + std::to_string(i) + "@x.org"}}.dump());
            if (r.status == 200) {
                ++created;
                last_sign_up_ns = std::max<std::int64_t>(last_sign_up_ns, std::chrono::steady_clock::now().time_since_epoch().count());
            } else if (code_of(r) == code(ErrorCode::ServiceBusy)) {
                ++busy;
            }
        });
    // Gives the flood a head start, so that sign-ups already wait when the login comes in. Without
    // it the login could simply be first and the test would show nothing about priority.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto login = raw("/v1/user/authenticate", R"({"name":"Ann","password":"right"})");
    // Taken before the join, right after the login's reply, from the same steady clock as the
    // sign-up times, so the two can be compared across threads.
    const auto login_done = std::chrono::steady_clock::now().time_since_epoch().count();
    for (auto& t : flood) t.join();
    EXPECT_EQ(login.status, 200) << login.body;
    EXPECT_GT(busy, 0) << "a full sign-up queue refuses at once";
    // If only one sign-up got through, there would be no queued one for the login to overtake.
    EXPECT_GT(created, 1);
    EXPECT_LT(login_done, last_sign_up_ns) << "the login went ahead of queued sign-ups";

    restart({{"backend.signUpsPerAddress", "3"}});
    // Three different names use up the address's allowance of 3. The fourth name is new as well,
    // so its 429 is due to the count and not to the name.
    for (int i = 0; i < 3; ++i) raw_sign_up("u" + std::to_string(i));
    const auto fourth = raw("/v1/user/create", R"({"name":"u3","password":"p","email":"u3@x.org"})");
    EXPECT_EQ(fourth.status, 429);
}

// ---- Sessions end ------------------------------------------------------------

TEST_F(BackendAttackTest, APasswordChangeEndsEveryOlderSessionAndItsRenewal) {
    const std::string first = raw_sign_up("Ann", "old");
    const std::string second = sign_in("Ann", "old");
    ASSERT_FALSE(second.empty());
    const auto changed = raw("/v1/user/password/replace", R"({"name":"Ann","oldPassword":"old","newPassword":"new"})", second);
    ASSERT_EQ(changed.status, 200) << changed.body;
    // The reply to the change carries a new session. The one that made the request ends with the
    // others, so a client must take over the new one to stay signed in.
    const std::string fresh = json::parse(changed.body).value("session", "");
    ASSERT_FALSE(fresh.empty()) << "the device that changed the password stays signed in";
    const std::string doc = R"({"database":"player","collection":"Ann","document":{"name":"Ann"}})";
    // One session came from the sign-up and one from a login, and both must be dead for writing as
    // well as for renewal. Nothing waits between the steps, so sessions made within the same
    // second as the change must be told apart correctly.
    for (const auto& old : {first, second}) {
        EXPECT_EQ(raw("/v1/storage/insert", doc, old).status, 401);
        EXPECT_EQ(raw("/v1/session/renew", "{}", old).status, 401) << "an ended session cannot renew itself";
    }
    EXPECT_EQ(raw("/v1/storage/insert", doc, fresh).status, 200);

    // Signing out everywhere ends the fresh one too, and a new login works.
    EXPECT_EQ(raw("/v1/session/end-all", "{}", fresh).status, 200);
    // A renewal is tried because it would otherwise turn an ended session into a new one that
    // works. The login on the next line shows that the account itself is not blocked.
    EXPECT_EQ(raw("/v1/session/renew", "{}", fresh).status, 401);
    EXPECT_EQ(raw("/v1/session/renew", "{}", sign_in("Ann", "new")).status, 200);
}

TEST_F(BackendAttackTest, AResetThroughTheMailedLinkEndsEveryOlderSession) {
    const std::string before = raw_sign_up("Ann", "old");
    ASSERT_EQ(raw("/v1/user/password/reset", R"({"name":"Ann"})").status, 200);
    std::string mail;
    // The mail is found as a file in the outbox folder under the server's data, so the test reads
    // the link there as the player would read it in his mailbox.
    for (const auto& e : std::filesystem::directory_iterator(data_dir_ + "/outbox")) {
        std::ifstream in(e.path());
        mail.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto at = mail.find("/reset?token=");
    ASSERT_NE(at, std::string::npos);
    // "/reset?token=" is 13 characters long, so the token starts at `at` + 13 and runs to the end
    // of the line.
    const std::string token = mail.substr(at + 13, mail.find_first_of("\r\n", at) - at - 13);
    // The page is posted to as a browser's form would be, with neither the app's signature headers
    // nor a session. The token from the mail is the only proof, and the old password is not asked
    // for.
    TransportRequest post;
    split_address(address_, post.host, post.port);
    post.target = "/reset";
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    post.body = "token=" + token + "&password=fresh&confirm=fresh";
    ASSERT_EQ(transport_.send_blocking(post).status, 200);
    EXPECT_EQ(raw("/v1/session/renew", "{}", before).status, 401);
    EXPECT_EQ(raw("/v1/session/renew", "{}", sign_in("Ann", "fresh")).status, 200);
}

// ---- Keys --------------------------------------------------------------------

struct ProgramRun {
    // Stays -1 when the program did not exit by itself but was ended by a signal, so it cannot be
    // mistaken for one of its own exit codes.
    int exit_code = -1;
    std::string output;  // standard output and error
};

// Runs padlark-server with `args`, stopping it once it printed READY (or after 10 s).
ProgramRun run_server(const std::vector<std::string>& args) {
    // The child writes both its output streams into this pipe, so refusals printed as errors are
    // collected with the rest. An exit code of 127 means the program could not be started.
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        const std::string binary = std::string(PADLARK_BINARY_DIR) + "/app/padlark-server";
        std::vector<char*> argv{const_cast<char*>(binary.c_str())};
        // These are pointers into `args` and `binary`, which must live until execv(). The list has
        // to end with a null pointer.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(binary.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ProgramRun run;
    char buf[512];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const auto n = ::read(out[0], buf, sizeof buf);
        // The parent has closed its own copy of the writing end, so the read returns 0 as soon as
        // the child is gone. This is how a run that refuses to start ends the loop early.
        if (n <= 0) break;
        run.output.append(buf, static_cast<std::size_t>(n));
        // The search covers all the output so far and not just the last piece, so the word is
        // found even when two reads split it.
        if (run.output.find("READY ") != std::string::npos) {
            ::kill(pid, SIGTERM);
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST_F(BackendAttackTest, TheServerRefusesDevelopmentKeysOffLoopbackAndSaysWhichToChange) {
    const std::string dir = temp_dir("keys");
    // Refused before anything is bound: nothing listens on the wildcard address.
    const auto refused = run_server({"--address", "0.0.0.0", "--port", "0", "--rooms-port", "0", "--data", dir + "/data"});
    // Exit code 1 is the server's own refusal, which tells it from the 127 of a program that could
    // not be started and the -1 of one ended by a signal.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.output.find("READY"), std::string::npos);
    for (const char* key : {"server.sessionKey", "server.socialProviderKey", "server.voucherKey"})
        EXPECT_NE(refused.output.find(key), std::string::npos) << key << " is named in: " << refused.output;

    // One development key left is enough to refuse, and it alone is named.
    const std::string config = dir + "/keys.toml";
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the server reads it. Two of the three keys are set, and socialProviderKey is left at
    // its development value.
    std::ofstream(config) << "[server]\nsessionKey = \"" << std::string(64, 'a') << "\"\nvoucherKey = \""
                          << std::string(64, 'b') << "\"\n";
    const auto one_left = run_server({"--config", config, "--address", "10.255.255.1", "--port", "0", "--no-rooms", "--data", dir + "/data"});
    EXPECT_EQ(one_left.exit_code, 1);
    EXPECT_NE(one_left.output.find("server.socialProviderKey"), std::string::npos) << one_left.output;
    // A key that has been changed must not be named, or the message would send the operator to the
    // wrong setting.
    EXPECT_EQ(one_left.output.find("server.sessionKey"), std::string::npos) << one_left.output;

    // On loopback the development keys serve, as they always did.
    const auto local = run_server({"--address", "127.0.0.1", "--port", "0", "--no-rooms", "--data", dir + "/data"});
    EXPECT_NE(local.output.find("READY"), std::string::npos) << local.output;
    std::filesystem::remove_all(dir);
}

TEST_F(BackendAttackTest, TheGamesOwnServicesMakeRandomKeysOfTheMachineOnce) {
    const std::string dir = temp_dir("machine-keys");
    auto first = test_settings();
    // An empty string is the answer for success. The call both fills in the settings passed to it
    // and writes the key file into the folder, as the checks below show.
    ASSERT_EQ(server_keys::use_machine_keys(first, dir), "");
    EXPECT_TRUE(server_keys::development_keys(first).empty());
    const auto file = std::filesystem::path(dir) / "server-keys.toml";
    ASSERT_TRUE(std::filesystem::exists(file));
    // The mask keeps only the bits of the group and of others. All must be off, since whoever
    // reads the file has the server's keys.
    EXPECT_EQ(std::filesystem::status(file).permissions() & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    auto second = test_settings();
    ASSERT_EQ(server_keys::use_machine_keys(second, dir), "");
    // The second settings started from the test values again, so equal keys can only have come
    // from the stored file. Comparing with new test settings shows that the published values were
    // really replaced.
    for (const auto& key : server_keys::server_only_settings()) {
        EXPECT_EQ(first.get_text(key), second.get_text(key)) << key << " is kept across runs";
        EXPECT_NE(first.get_text(key), test_settings().get_text(key)) << key << " is not the published value";
        EXPECT_GE(first.get_text(key).size(), 64u);
    }
    // The keys must differ from each other too, or a signature made for one purpose would hold for
    // another.
    EXPECT_NE(first.get_text("server.sessionKey"), first.get_text("server.voucherKey"));
    auto own = test_settings();
    // A key set before the call wins over the one in the file, which already exists in this folder
    // from the two calls above.
    own.set("server.sessionKey", std::string(48, 'k'));
    ASSERT_EQ(server_keys::use_machine_keys(own, dir), "");
    EXPECT_EQ(own.get_text("server.sessionKey"), std::string(48, 'k')) << "a key the player set is kept";
    std::filesystem::remove_all(dir);
}

// ---- Cheap denial of service -------------------------------------------------

TEST_F(BackendAttackTest, OneAddressCannotTakeEveryConnection) {
    restart({{"backend.maxConnectionsPerAddress", "4"}, {"backend.maxConnections", "64"}});
    // The connections stay open in the vector and so keep counting against the address. The
    // overall limit of 64 is far away, so only the limit of 4 per address can be what stops the
    // fifth.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>("127.0.0.1", port()));
        held.back()->send(request_text("/v1/health", "{}"));
        EXPECT_NE(held.back()->read_for(300).find("200 OK"), std::string::npos) << "connection " << i;
    }
    RawConnection fifth("127.0.0.1", port());
    fifth.send(request_text("/v1/health", "{}"));
    bool closed = false;
    // The kernel may complete the TCP connection before the server turns it away, so a refusal
    // does not show in connected(). It shows as a close without a reply.
    EXPECT_EQ(fifth.read_for(2000, &closed).find("200 OK"), std::string::npos);
    EXPECT_TRUE(closed) << "the address's fifth connection is closed at once";
    RawConnection other("127.0.0.2", port());
    ASSERT_TRUE(other.connected());
    other.send(request_text("/v1/health", "{}"));
    EXPECT_NE(other.read_for(2000).find("200 OK"), std::string::npos) << "another address is served";
}

TEST_F(BackendAttackTest, IdleKeptAliveConnectionsMakeRoomWhenTheServerIsCrowded) {
    restart({{"backend.maxConnections", "8"}, {"backend.idleTimeoutSeconds", "60"}, {"backend.crowdedIdleTimeoutSeconds", "1"}});
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 7; ++i) {
        idle.push_back(std::make_unique<RawConnection>("127.0.0." + std::to_string(10 + i), port()));
        idle.back()->send(request_text("/v1/health", "{}"));
        ASSERT_NE(idle.back()->read_for(300).find("200 OK"), std::string::npos);
    }
    // Longer than the crowded idle time of 1 second and far below the usual 60, so a connection
    // closed by now was closed because of crowding. The first ones have been idle longer still,
    // since each read above waits its full 300 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    int closed_count = 0;
    for (auto& c : idle) {
        bool closed = false;
        c->read_for(50, &closed);
        closed_count += closed ? 1 : 0;
    }
    EXPECT_GE(closed_count, 1) << "idle connections past the crowded idle time were closed";
    EXPECT_LT(closed_count, 7) << "only while crowded: the ones left keep the long idle time";
    RawConnection newcomer("127.0.0.40", port());
    newcomer.send(request_text("/v1/health", "{}"));
    EXPECT_NE(newcomer.read_for(1000).find("200 OK"), std::string::npos) << "a new client is served";
}

TEST_F(BackendAttackTest, WaitsAreLimitedPerAddressAsWellAsPerPlayer) {
    restart({{"backend.maxWaitsPerAddress", "2"}, {"backend.maxWaitsPerUser", "1"}});
    std::vector<std::string> sessions;
    // The order matters: `who` in long_receive picks both the name and the session by index, and
    // the two must belong together.
    for (const char* name : {"Ann", "Bob", "Cy", "Dee"}) {
        sessions.push_back(raw_sign_up(name));
        ASSERT_EQ(raw("/v1/queue/create", json{{"name", name}, {"description", ""}}.dump(), sessions.back()).status, 200);
    }
    auto long_receive = [&](const std::string& from, int who) {
        auto c = std::make_unique<RawConnection>(from, port());
        c->send(request_text("/v1/queue/receive", json{{"name", std::vector<std::string>{"Ann", "Bob", "Cy", "Dee"}[who]}, {"timeout", 3000}}.dump(),
                             sessions[who]));
        return c;
    };
    // The two variables keep the connections and so the waits alive. Together they fill the
    // address's allowance of 2, and the pause after them lets both requests reach the server
    // before the third.
    auto ann = long_receive("127.0.0.1", 0);
    auto bob = long_receive("127.0.0.1", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto third = long_receive("127.0.0.1", 2)->read_for(2000);
    EXPECT_NE(third.find("1429"), std::string::npos) << "a third wait from the address: " << third;
    const auto second_of_ann = long_receive("127.0.0.3", 0)->read_for(2000);
    EXPECT_NE(second_of_ann.find("1429"), std::string::npos) << "a second wait of one player: " << second_of_ann;
    auto dee = long_receive("127.0.0.2", 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = raw("/v1/queue/send", R"({"name":"Dee","payload":"hi","expiry":10000})", sessions[0]);
    ASSERT_EQ(sent.status, 200) << sent.body;
    // Dee's wait began before the message was sent, so the text arrives on the open connection
    // without a second request.
    EXPECT_NE(dee->read_for(2000).find("\"hi\""), std::string::npos) << "another address's player still waits and receives";
}

// ---- Queues ------------------------------------------------------------------

TEST_F(BackendAttackTest, OnlyTheOwnerReceivesFromHisQueueAndSendersAreLimited) {
    const std::string ann = raw_sign_up("Ann");
    const std::string bob = raw_sign_up("Bob");
    const std::string carl = raw_sign_up("Carl");
    ASSERT_EQ(raw("/v1/queue/create", R"({"name":"Ann","description":"for sending room name"})", ann).status, 200);
    ASSERT_EQ(raw("/v1/queue/send", R"({"name":"Ann","payload":"^R1^~Bob~","expiry":100000})", bob).status, 200);
    // Bob's refused try must also leave the message where it is, which Ann's receive after it
    // shows.
    EXPECT_EQ(raw("/v1/queue/receive", R"({"name":"Ann","timeout":0})", bob).status, 401) << "Bob cannot take Ann's invitation";
    const auto got = raw("/v1/queue/receive", R"({"name":"Ann","timeout":0})", ann);
    ASSERT_EQ(got.status, 200);
    EXPECT_NE(got.body.find("^R1^~Bob~"), std::string::npos);

    // Another player's name cannot be taken for a queue before he creates it.
    EXPECT_EQ(raw("/v1/queue/create", R"({"name":"Carl","description":"x"})", bob).status, 401);
    EXPECT_EQ(raw("/v1/queue/create", R"({"name":"Carl","description":"x"})", carl).status, 200);

    // Ann has taken Bob's first message, so he starts from an empty queue. With a limit of 10 the
    // loop fills his share and the next send is refused. The long expiry keeps messages from
    // lapsing and freeing places meanwhile.
    const int per_sender = static_cast<int>(settings_.get_int("backend.queueMaxPerSender", 10));
    for (int i = 0; i < per_sender; ++i)
        ASSERT_EQ(raw("/v1/queue/send", R"({"name":"Ann","payload":"x","expiry":600000})", bob).status, 200) << i;
    EXPECT_EQ(code_of(raw("/v1/queue/send", R"({"name":"Ann","payload":"x","expiry":600000})", bob)), code(ErrorCode::QueueFull));
    EXPECT_EQ(raw("/v1/queue/send", R"({"name":"Ann","payload":"Decline","expiry":100000})", carl).status, 200)
        << "one sender's limit leaves room for others";
}

TEST_F(BackendAttackTest, ARematchQueueIsReadByTheOpponentItsOwnerNamed) {
    const std::string ann = raw_sign_up("Ann");
    const std::string bob = raw_sign_up("Bob");
    const std::string carl = raw_sign_up("Carl");
    EXPECT_EQ(raw("/v1/queue/create", R"({"name":"RematchQueueCreatedByAnn","description":"x"})", bob).status, 401)
        << "Ann's rematch queue is hers to create";
    // The `reader` field names who may receive. Here the rights are the reverse of an ordinary
    // queue, where others send and the owner receives.
    ASSERT_EQ(raw("/v1/queue/create", R"({"name":"RematchQueueCreatedByAnn","description":"creating rematch queue","reader":"Bob"})", ann).status, 200);
    EXPECT_EQ(raw("/v1/queue/send", R"({"name":"RematchQueueCreatedByAnn","payload":"RequestAccepted","expiry":20000})", carl).status, 401)
        << "only the owner writes into it";
    ASSERT_EQ(raw("/v1/queue/send", R"({"name":"RematchQueueCreatedByAnn","payload":"Ann","expiry":10000})", ann).status, 200);
    EXPECT_EQ(raw("/v1/queue/receive", R"({"name":"RematchQueueCreatedByAnn","timeout":0})", carl).status, 401);
    EXPECT_EQ(raw("/v1/queue/receive", R"({"name":"RematchQueueCreatedByAnn","timeout":0})", bob).status, 200);
    // A new opponent named by the owner reads it from then on.
    ASSERT_EQ(raw("/v1/queue/create", R"({"name":"RematchQueueCreatedByAnn","description":"x","reader":"Carl"})", ann).status, 200);
    // QueueEmpty rather than 401 shows that Carl is now allowed to read; Bob has already taken the
    // only message. Creating the queue again by its owner succeeds and changes the reader, so
    // Bob's right ends.
    EXPECT_EQ(code_of(raw("/v1/queue/receive", R"({"name":"RematchQueueCreatedByAnn","timeout":0})", carl)), code(ErrorCode::QueueEmpty));
    EXPECT_EQ(raw("/v1/queue/receive", R"({"name":"RematchQueueCreatedByAnn","timeout":0})", bob).status, 401);
}

// ---- Timers and device tokens ------------------------------------------------

TEST_F(BackendAttackTest, TimersAndDeviceTokensBelongToTheirPlayer) {
    const std::string ann = raw_sign_up("Ann");
    const std::string bob = raw_sign_up("Bob");
    // The timer's name is the player's name followed by "timer", and this is what ties it to Ann.
    // Bob has a valid session, so he is refused for the name alone.
    EXPECT_EQ(raw("/v1/timer/set", R"({"name":"Anntimer","seconds":2592000})", bob).status, 401);
    EXPECT_EQ(raw("/v1/timer/set", R"({"name":"Anntimer","seconds":2592000})", ann).status, 200);
    // A name taken before its player existed is his once he signs up.
    EXPECT_EQ(raw("/v1/timer/set", R"({"name":"Davetimer","seconds":60})", bob).status, 200);
    // Signing up moves the right to the name: Dave can overwrite the timer Bob set, and Bob, who
    // could set it a moment ago, no longer can.
    const std::string dave = raw_sign_up("Dave");
    EXPECT_EQ(raw("/v1/timer/set", R"({"name":"Davetimer","seconds":2592000})", dave).status, 200);
    EXPECT_EQ(raw("/v1/timer/set", R"({"name":"Davetimer","seconds":1})", bob).status, 401);

    ASSERT_EQ(raw("/v1/push/register", R"({"user":"Ann","deviceToken":"tok-ann","deviceType":"Android"})", ann).status, 200);
    // A device token already registered by Ann cannot be taken over. If it could, Bob's account
    // would be tied to her device and her pushes might go astray, which the poll at the end rules
    // out.
    EXPECT_EQ(raw("/v1/push/register", R"({"user":"Bob","deviceToken":"tok-ann","deviceType":"Android"})", bob).status, 401);
    ASSERT_EQ(raw("/v1/push/send", R"({"user":"Ann","text":"You have received a game invite from Bob"})", bob).status, 200);
    const auto polled = raw("/v1/push/poll", R"({"deviceToken":"tok-ann"})");
    EXPECT_NE(polled.body.find("game invite from Bob"), std::string::npos) << "Ann's device still gets her pushes";
}

// ---- Input that crashed ------------------------------------------------------

TEST_F(BackendAttackTest, DeeplyNestedDocumentsAreRefusedBeforeTheyAreSerialised) {
    const std::string ann = raw_sign_up("Ann");
    const int depth = 5000;
    // The text is put together by hand, since building and writing such a value with the JSON
    // library here would put the test itself through the deep nesting meant for the server.
    const std::string deep = std::string(depth, '[') + std::string(depth, ']');
    const auto r = raw("/v1/storage/insert", R"({"database":"player","collection":"Ann","document":{"a":)" + deep + "}}", ann);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(code_of(r), code(ErrorCode::InvalidParameters));
    // An opening bracket inside a string must not count towards the depth, so a check that only
    // counts brackets would wrongly refuse this document.
    const std::string brackets_in_text = R"({"database":"player","collection":"Ann","document":{"a":")" + std::string(100, '[') + R"("}})";
    EXPECT_EQ(raw("/v1/storage/insert", brackets_in_text, ann).status, 200) << "brackets inside a text are no nesting";
    EXPECT_EQ(raw("/v1/health", "{}").status, 200) << "the server is still up";
}

// ---- Signature, replays and names --------------------------------------------

TEST_F(BackendAttackTest, TheSignatureCoversSessionAndQueryAndARequestIsTakenOnce) {
    const std::string ann = raw_sign_up("Ann");
    const std::string bob = raw_sign_up("Bob");
    const std::string id = insert_record("Ann", ann);
    const std::string body = json{{"database", "player"}, {"collection", "Ann"}, {"id", id}, {"keys", {{"gameswon", 1}}}}.dump();
    TransportRequest req;
    split_address(address_, req.host, req.port);
    req.target = "/v1/storage/merge";
    req.body = body;
    const std::string stamp = std::to_string(std::time(nullptr));
    const std::string nonce = protocol::new_request_nonce();
    const std::string signature =
        protocol::request_signature(settings_.get_text("app.secretKey"), {"POST", req.target, stamp, nonce, ann, body});
    // Only the target and the session vary. The timestamp, nonce and signature stay those made for
    // Ann's request, so each altered send shows whether that part is covered by the signature.
    auto send = [&](const std::string& target, const std::string& session) {
        TransportRequest r = req;
        r.target = target;
        r.headers = {{std::string(protocol::kHeaderApiKey), settings_.get_text("app.apiKey")},
                     {std::string(protocol::kHeaderTimestamp), stamp},
                     {std::string(protocol::kHeaderNonce), nonce},
                     {std::string(protocol::kHeaderSignature), signature},
                     {std::string(protocol::kHeaderSession), session}};
        return transport_.send_blocking(std::move(r));
    };
    // The altered requests go first, with the nonce still unused. Their refusal must not use it
    // up, or the genuine request below would fail, and anyone could block a request by sending a
    // spoiled copy ahead of it.
    EXPECT_EQ(send(req.target, bob).status, 401) << "another session under Ann's signature";
    EXPECT_EQ(send(req.target + "?x=1", ann).status, 401) << "a query the signature does not cover";
    EXPECT_EQ(send(req.target, ann).status, 200) << "the request as signed";
    EXPECT_EQ(send(req.target, ann).status, 401) << "the same request again";

    // A replayed merge cannot roll a record back.
    const auto later = merge("Ann", id, {{"gameswon", 2}}, ann);
    // This merge has a nonce of its own and sets the value to 2. Were the old request accepted
    // once more, it would put the value back to 1, which the last check would catch.
    ASSERT_EQ(later.status, 200);
    EXPECT_EQ(send(req.target, ann).status, 401);
    const auto found = raw("/v1/storage/find", R"({"database":"player","collection":"Ann","key":"name","value":"Ann"})");
    EXPECT_EQ(json::parse(json::parse(found.body)["documents"][0]["json"].get<std::string>())["gameswon"], 2);
}

// Nonces are remembered in the store: a restart forgets none still in force.
TEST_F(BackendAttackTest, ARequestCopiedOffTheWireIsRefusedAfterARestartToo) {
    const std::string ann = raw_sign_up("Ann");
    ASSERT_EQ(raw("/v1/queue/create", R"({"name":"Ann","description":"invitations"})", ann).status, 200);
    TransportRequest copied =
        signed_request(address_, "/v1/queue/send", R"({"name":"Ann","payload":"once","expiry":60000})", ann);
    ASSERT_EQ(transport_.send_blocking(copied).status, 200);

    // Unlike restart(), this leaves data_dir_ set and skips the teardown, so the account, the
    // queue and the nonces carry on. Ann's session from before is used again below and must still
    // hold.
    clients_.clear();
    server_.reset();
    start(settings_);  // the same data folder (or schema)
    // The restarted server may listen on another port. The copied request can follow it without
    // being signed again, because host and port are not among the signed fields.
    split_address(address_, copied.host, copied.port);
    const auto replayed = transport_.send_blocking(copied);
    EXPECT_EQ(replayed.status, 401) << replayed.body;

    const auto got = raw("/v1/queue/receive", R"({"name":"Ann","timeout":0})", ann);
    ASSERT_EQ(got.status, 200) << got.body;
    EXPECT_EQ(json::parse(got.body)["messages"].size(), 1u) << "the message was sent once";
}

TEST_F(BackendAttackTest, NamesThatLookAlikeAreOneAccount) {
    const auto created = raw("/v1/user/create", R"({"name":"  Ann  Lee ","password":"pw","email":"ann@example.org"})");
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(json::parse(created.body)["name"], "Ann Lee") << "trimmed, inner spaces made one";
    struct Case {
        const char* what;
        std::string name;
        int code;
    };
    // Spellings that fold to "Ann Lee" count as taken, while invisible characters and broken text
    // are refused as invalid. \xEF\xBC\xA1 is the full-width A. The literal with the direction
    // mark is split because the A after it is a hex digit and would be read as part of the escape.
    const Case cases[] = {
        {"letter case", "ANN LEE", code(ErrorCode::UserNameTaken)},
        {"full-width letters", "\xEF\xBC\xA1nn Lee", code(ErrorCode::UserNameTaken)},
        {"a no-break space", "Ann\xC2\xA0Lee", code(ErrorCode::UserNameTaken)},
        {"a zero-width space", "Ann\xE2\x80\x8B Lee", code(ErrorCode::InvalidParameters)},
        {"a direction mark", "\xE2\x80\x8F" "Ann Lee", code(ErrorCode::InvalidParameters)},
        {"broken UTF-8", "Ann\xC3", code(ErrorCode::InvalidParameters)},
        {"only spaces", "   ", code(ErrorCode::InvalidParameters)},
    };
    // Gives each try its own e-mail address, x0, x1 and so on, so a repeated address cannot be the
    // reason for a refusal.
    int n = 0;
    for (const auto& c : cases) {
        // Written by hand: the JSON writer would refuse the broken UTF-8 itself.
        const auto r = raw("/v1/user/create", R"({"name":")" + c.name + R"(","password":"pw","email":"x)" +
                                                  std::to_string(n++) + R"(@example.org"})");
        EXPECT_EQ(code_of(r), c.code) << c.what << ": " << r.body;
    }
    // The login types the name in full-width small letters and finds the account by the same
    // folding as the sign-up. The reply gives the name as it was stored, not as typed.
    const auto login = raw("/v1/user/authenticate", R"({"name":"ａｎｎ lee","password":"pw"})");
    EXPECT_EQ(login.status, 200) << login.body;
    EXPECT_EQ(json::parse(login.body)["name"], "Ann Lee");
}

TEST_F(BackendAttackTest, ResetRequestsAreThrottledForKnownAndUnknownNames) {
    raw_sign_up("Ann");
    const int per_name = static_cast<int>(settings_.get_int("backend.resetRequestsPerName", 5));
    // The first 5 requests, if that is the limit, are answered normally and the sixth gets 429.
    for (int i = 0; i < per_name; ++i) EXPECT_EQ(raw("/v1/user/password/reset", R"({"name":"Ann"})").status, 200);
    EXPECT_EQ(raw("/v1/user/password/reset", R"({"name":"Ann"})").status, 429);
    // Nobody starts with a full allowance although Ann's is used up from the same address, so the
    // count goes by name. The limit must hold for unknown names as well, or the lack of a 429
    // would let someone try names without end.
    for (int i = 0; i < per_name; ++i) EXPECT_EQ(raw("/v1/user/password/reset", R"({"name":"Nobody"})").status, 404);
    EXPECT_EQ(raw("/v1/user/password/reset", R"({"name":"Nobody"})").status, 429) << "unknown names count alike";
}

}  // namespace
}  // namespace backend::testing
