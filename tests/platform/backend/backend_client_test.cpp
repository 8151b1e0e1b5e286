// Every operation of the game's backend client against a real backend on loopback.
#include "tests/platform/backend/backend_harness.h"

#include "protocol/session_token.h"
#include "protocol/voucher.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace backend::testing {
namespace {

using protocol::ErrorCode;
using nlohmann::json;

// Errors are compared as plain numbers because the client reports app_error_code as an int. 0
// stands for no application code, which the tests use both for success in their tables and for a
// call that got no reply.
int code(ErrorCode c) { return static_cast<int>(c); }

// The suite adds nothing to the harness. The fixture's client_, queue_, settings_, address_ and
// data_dir_ come from there, as do run, sign_up and new_client. The tests below rely on sign_up
// giving a player the password "pw-" plus the name.
class BackendClientTest : public BackendHarness {};

TEST_F(BackendClientTest, AccountsAndTheCodesTheLoginPanelsTellApart) {
    // Compared with the thread recorded in the outcome: a reply has to be handed over on the
    // caller's own thread, so game code in a callback needs no locking against the code that made
    // the call.
    const auto main_thread = std::this_thread::get_id();
    auto created = run([&](CallbackPtr cb) { return UserService(*client_).createUser("Ann", "secret1", "ann@example.org", cb); });
    ASSERT_TRUE(created.ok);
    EXPECT_EQ(created.response.user_name, "Ann");
    EXPECT_EQ(created.thread, main_thread);
    EXPECT_TRUE(client_->has_session("Ann")) << "creating an account signs it in on the device";

    // One row per login panel message. The rows run in order against the account created above and
    // lean on each other: "bad e-mail" uses the name Bob again, which is free only because the
    // "same e-mail" row before it was refused.
    struct Case {
        const char* what;
        std::function<bool(CallbackPtr)> call;
        int expected;  // 0 = success
    };
    UserService users(*client_);
    const Case cases[] = {
        {"same name in other letter case", [&](CallbackPtr cb) { return users.createUser("ANN", "x", "other@example.org", cb); },
         code(ErrorCode::UserNameTaken)},
        {"same e-mail", [&](CallbackPtr cb) { return users.createUser("Bob", "x", "Ann@Example.org", cb); },
         code(ErrorCode::EmailTaken)},
        {"bad e-mail", [&](CallbackPtr cb) { return users.createUser("Bob", "x", "not-an-address", cb); },
         code(ErrorCode::InvalidParameters)},
        {"right password", [&](CallbackPtr cb) { return users.authenticateUser("ann", "secret1", cb); }, 0},
        {"wrong password", [&](CallbackPtr cb) { return users.authenticateUser("Ann", "nope", cb); },
         code(ErrorCode::PasswordMismatch)},
        {"unknown user", [&](CallbackPtr cb) { return users.authenticateUser("Nobody", "x", cb); },
         code(ErrorCode::UserNotFound)},
        {"fetch unknown", [&](CallbackPtr cb) { return users.fetchUser("Nobody", cb); }, code(ErrorCode::UserNotFound)},
        {"name with a colon", [&](CallbackPtr cb) { return users.createUser("a:b", "x", "ab@example.org", cb); },
         code(ErrorCode::InvalidParameters)},
    };
    for (const auto& c : cases) {
        const auto r = run(c.call);
        if (c.expected == 0) {
            EXPECT_TRUE(r.ok) << c.what << ": " << r.error.app_error_code;
        } else {
            EXPECT_FALSE(r.ok) << c.what;
            EXPECT_EQ(r.error.app_error_code, c.expected) << c.what;
            // A status of 400 or more shows that the backend itself refused the call. A call that
            // failed before any reply came carries status 0, so a connection problem cannot pass
            // for the expected refusal.
            EXPECT_GE(r.error.http_status, 400) << c.what;
        }
    }
    const auto fetched = run([&](CallbackPtr cb) { return users.fetchUser("aNN", cb); });
    ASSERT_TRUE(fetched.ok);
    EXPECT_EQ(fetched.response.user_name, "Ann") << "the name as the backend spells it";

    // Blank texts are refused at once: no request, no callback.
    auto never = make_callback([](const Response&) { ADD_FAILURE(); }, [](const BackendError&) { ADD_FAILURE(); });
    EXPECT_FALSE(users.createUser("", "pw", "a@b.cd", never));
    EXPECT_FALSE(users.createUser("Carl", "", "a@b.cd", never));
    EXPECT_FALSE(users.createUser("Carl", "pw", " ", never));
    EXPECT_FALSE(users.authenticateUser("  ", "pw", never));
    // This client gets a valid address, so the failed initialize is the one reason left for
    // turning the call down. The refusal shows in the return value, as with blank texts, and not
    // through a callback.
    Client uninitialised(queue_);
    uninitialised.set_address(address_);
    EXPECT_FALSE(uninitialised.initialize("short", "keys"));
    EXPECT_FALSE(UserService(uninitialised).fetchUser("Ann", never));
    // Runs any callback that the refused calls might have queued after all. Without this drain a
    // wrongly queued one would stay unseen and its ADD_FAILURE would not fire.
    queue_.drain();
}

TEST_F(BackendClientTest, WithNoAddressTheFirstCallAsksForOneOnce) {
    Client lazy(queue_);
    ASSERT_TRUE(lazy.initialize(settings_));
    int asked = 0;
    // The source counts its calls. Registering it must not run it, so the count is still 0 before
    // the first request; afterwards the found address is kept, and the second request leaves the
    // count at 1.
    lazy.set_address_on_demand([&] {
        ++asked;
        return address_;
    });
    EXPECT_EQ(asked, 0);
    // Only done is checked, as the name has no account and the call is expected to end in the
    // error callback. What matters here is that the call finished and that the client now holds
    // the address.
    const auto first = run([&](CallbackPtr cb) { return UserService(lazy).fetchUser("nobody", cb); });
    EXPECT_TRUE(first.done);
    EXPECT_EQ(lazy.address(), address_);
    run([&](CallbackPtr cb) { return UserService(lazy).fetchUser("nobody", cb); });
    EXPECT_EQ(asked, 1);
}

// The source may take as long as a server's start: neither a call nor the
// connection test's address question waits for it on the caller's thread.
TEST_F(BackendClientTest, CallsMadeWhileTheAddressIsFoundReturnAtOnceAndGoOutOnceItIs) {
    Client lazy(queue_);
    ASSERT_TRUE(lazy.initialize(settings_));
    // The promise holds the address source back until the test lets it go. Its future is shared
    // because a shared_future can be copied along with the lambda that captures it, which a plain
    // future cannot.
    std::promise<void> release;
    auto released = release.get_future().share();
    lazy.set_address_on_demand([&, released] {
        released.wait();
        return address_;
    });
    // The answer has three states across these tests: nullopt while the source is still working,
    // an empty string when it found no address, and otherwise the address itself.
    EXPECT_EQ(lazy.address_if_known(), std::nullopt) << "still looking";
    std::vector<int> answers;  // callbacks run on this thread, in queue_.drain()
    // One callback pair serves both calls. Success is noted as 0 and a failure as its code, so the
    // two UserNotFound entries expected below can only come from a backend that looked the names
    // up, not from a transport failure.
    auto answer = make_callback([&](const Response&) { answers.push_back(0); },
                                [&](const BackendError& e) { answers.push_back(e.app_error_code); });
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(UserService(lazy).fetchUser("nobody", answer));
    ASSERT_TRUE(UserService(lazy).fetchUser("nobody either", answer));
    // The source is released further down on this same thread, so a call that waited for it would
    // hang here and not just be slow. The bound catches a call that blocks for a shorter time of
    // its own.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500)) << "the calls waited";
    EXPECT_EQ(lazy.address_if_known(), std::nullopt);
    release.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // Callbacks run only when this thread drains the queue, so the wait has to drain as it goes.
    // The deadline turns a lost answer into a failed comparison below instead of an endless loop.
    while (answers.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        queue_.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(answers, (std::vector<int>{code(ErrorCode::UserNotFound), code(ErrorCode::UserNotFound)}))
        << "both waiting calls reached the backend and were answered";
    EXPECT_EQ(lazy.address_if_known(), address_);
}

TEST_F(BackendClientTest, CallsThatWaitedForAnAddressThatNeverCameFailThroughTheirCallbacks) {
    Client lazy(queue_);
    ASSERT_TRUE(lazy.initialize(settings_));
    // An empty string is how the source says that there is no address. By then the call has
    // already been accepted, so its return value can no longer report the failure and the callback
    // has to.
    lazy.set_address_on_demand([] { return std::string(); });
    const auto r = run([&](CallbackPtr cb) { return UserService(lazy).fetchUser("nobody", cb); });
    EXPECT_TRUE(r.done);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.http_status, 0) << "no backend was reached";
    EXPECT_EQ(lazy.address_if_known(), std::string()) << "answered: there is none";
}

TEST_F(BackendClientTest, AClientGoneWhileItsAddressIsFoundSendsNothingAndCallsNoCallback) {
    std::promise<void> release;
    // The promise and the thread live outside the block because the client's destructor, at the
    // block's end, waits for the source. The thread must be running by then to release it, and it
    // can be joined only after the client is gone.
    std::thread releaser;
    {
        Client lazy(queue_);
        ASSERT_TRUE(lazy.initialize(settings_));
        auto released = release.get_future().share();
        lazy.set_address_on_demand([&, released] {
            released.wait();
            return address_;
        });
        auto never = make_callback([](const Response&) { ADD_FAILURE(); }, [](const BackendError&) { ADD_FAILURE(); });
        ASSERT_TRUE(UserService(lazy).fetchUser("nobody", never));
        releaser = std::thread([&] {
            // The pause lets the main thread leave the block first, so the source is normally
            // released while the client is already being destroyed, which is the case under test.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            release.set_value();
        });
    }  // waits for the source, then drops the call
    releaser.join();
    // Leaves time for a request that was sent by mistake to be answered and to queue its callback;
    // the drain after it would then run that callback and fail the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    queue_.drain();
}

TEST_F(BackendClientTest, RecordDocumentsInsertFindAndMerge) {
    sign_up(*client_, "Ann");
    StorageService storage(*client_);
    auto inserted = run([&](CallbackPtr cb) {
        return storage.insertDocument("player", "Ann", R"({"name":"Ann","gameswon":0,"leastmoves":100,"lifes":10})", cb);
    });
    ASSERT_TRUE(inserted.ok);
    // This second record holds the same value under another key, nameAI. The search for name equal
    // to Ann must therefore look at the key too: matching on the value alone would return two
    // records instead of one.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return storage.insertDocument("player", "Ann", R"({"nameAI":"Ann","gameswon":0})", cb); }).ok);

    auto found = run([&](CallbackPtr cb) { return storage.findDocuments("player", "Ann", "name", "Ann", cb); });
    ASSERT_TRUE(found.ok);
    EXPECT_EQ(found.response.collection_name, "Ann");
    ASSERT_EQ(found.response.documents.size(), 1u) << "only the record whose top-level key matches";
    const std::string id = found.response.documents[0].id;
    EXPECT_EQ(id, inserted.response.documents.at(0).id) << "the id assigned at insert";
    EXPECT_EQ(json::parse(found.response.documents[0].json).value("lifes", 0), 10);

    ASSERT_TRUE(run([&](CallbackPtr cb) {
        // The merge covers three cases at once in the first record: gameswon exists and goes from
        // 0 to 1, frogstars does not exist and is added with 1, and leastmoves is not named and
        // keeps its 100.
        return storage.mergeDocumentKeys("player", "Ann", id, std::map<std::string, long long>{{"gameswon", 1}, {"frogstars", 1}}, cb);
    }).ok);
    found = run([&](CallbackPtr cb) { return storage.findDocuments("player", "Ann", "nameAI", "Ann", cb); });
    ASSERT_TRUE(found.ok);
    EXPECT_EQ(json::parse(found.response.documents.at(0).json).value("gameswon", -1), 0) << "the other record is untouched";
    found = run([&](CallbackPtr cb) { return storage.findDocuments("player", "Ann", "name", "Ann", cb); });
    const auto doc = json::parse(found.response.documents.at(0).json);
    EXPECT_EQ(doc.value("gameswon", 0), 1);
    EXPECT_EQ(doc.value("frogstars", 0), 1);
    EXPECT_EQ(doc.value("leastmoves", 0), 100) << "keys not named by the merge stay";

    // A merged key is searchable at once.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return storage.mergeDocumentKeys("player", "Ann", id, R"({"name":"Anna"})", cb); }).ok);
    EXPECT_TRUE(run([&](CallbackPtr cb) { return storage.findDocuments("player", "Ann", "name", "Anna", cb); }).ok);

    // A search without a match is a failure with its own code, not a success with an empty list,
    // so callers have to handle it in the error callback.
    const auto missing = run([&](CallbackPtr cb) { return storage.findDocuments("player", "Ann", "name", "Zed", cb); });
    EXPECT_EQ(missing.error.app_error_code, code(ErrorCode::NoDocumentFound));
    const auto no_id = run([&](CallbackPtr cb) { return storage.mergeDocumentKeys("player", "Ann", "id", R"({"lifes":9})", cb); });
    EXPECT_EQ(no_id.error.app_error_code, code(ErrorCode::NoDocumentFound)) << "the placeholder id matches nothing";
}

TEST_F(BackendClientTest, AnotherPlayersRecordsCanBeReadButNotWritten) {
    sign_up(*client_, "Ann");
    // Bob needs a client of his own. Sessions belong to a client, and one client holding both
    // sessions may write for both players, as the scoreboard test does, so no refusal would be
    // seen.
    Client& bob = new_client();
    sign_up(bob, "Bob");
    ASSERT_TRUE(run([&](CallbackPtr cb) { return StorageService(*client_).insertDocument("player", "Ann", R"({"name":"Ann"})", cb); }).ok);
    const auto found = run([&](CallbackPtr cb) { return StorageService(bob).findDocuments("player", "Ann", "name", "Ann", cb); });
    ASSERT_TRUE(found.ok) << "opponents' records are open to read";
    const std::string id = found.response.documents.at(0).id;

    const auto merge = run([&](CallbackPtr cb) { return StorageService(bob).mergeDocumentKeys("player", "Ann", id, R"({"gameswon":99})", cb); });
    EXPECT_EQ(merge.error.app_error_code, code(ErrorCode::NotAuthorized));
    const auto insert = run([&](CallbackPtr cb) { return StorageService(bob).insertDocument("player", "Ann", R"({"name":"x"})", cb); });
    EXPECT_EQ(insert.error.app_error_code, code(ErrorCode::NotAuthorized));
    const auto score = run([&](CallbackPtr cb) { return ScoreBoardService(bob).saveScore("Padlark", "Ann", 50, cb); });
    EXPECT_EQ(score.error.app_error_code, code(ErrorCode::NotAuthorized));
    // The old password given here is the right one, so the refusal rests on who makes the call and
    // not on what the caller knows. With a wrong one the test could not tell the two reasons
    // apart.
    const auto pw = run([&](CallbackPtr cb) { return UserService(bob).replaceUserPassword("Ann", "pw-Ann", "hacked", cb); });
    EXPECT_EQ(pw.error.app_error_code, code(ErrorCode::NotAuthorized));

    // The one seam: a trusted service holding the voucher key vouches for one write into Ann's records.
    const auto key = settings_.get_text("server.voucherKey");
    // Only the collection differs between the two vouchers made here. Both are issued to Bob for
    // the key gameslost, so the different results of the two merges come down to the collection
    // named.
    auto voucher = [&](const std::string& collection) {
        return protocol::issue_voucher(
            protocol::make_voucher("Bob", "player", collection, "", {"gameslost"}, std::time(nullptr), 60), key);
    };
    bob.set_vouch("Ann", voucher("Ann"));
    EXPECT_TRUE(run([&](CallbackPtr cb) { return StorageService(bob).mergeDocumentKeys("player", "Ann", id, R"({"gameslost":1})", cb); }).ok);
    // The same write as before, now with a voucher made out for the collection Carl. It is set
    // under Ann's name but does not open her records: a voucher counts only for the collection
    // written in it.
    bob.set_vouch("Ann", voucher("Carl"));
    EXPECT_FALSE(run([&](CallbackPtr cb) { return StorageService(bob).mergeDocumentKeys("player", "Ann", id, R"({"gameslost":2})", cb); }).ok);
}

TEST_F(BackendClientTest, ConcurrentMergesOfDifferentKeysAllSurvive) {
    sign_up(*client_, "Ann");
    const auto inserted = run([&](CallbackPtr cb) { return StorageService(*client_).insertDocument("player", "Ann", R"({"name":"Ann"})", cb); });
    const std::string id = inserted.response.documents.at(0).id;
    // Two devices of the same player (two clients, own connections) merge 40 keys each at once.
    Client& second = new_client();
    // The second client starts without a session, so it has to log in as Ann before it may write
    // to her records. The first client's session stays valid beside it, as the merges below need
    // both.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return UserService(second).authenticateUser("Ann", "pw-Ann", cb); }).ok);
    int replies = 0, failures = 0;
    // Failures count as replies too, so the wait below ends at 80 whatever the outcome, and the
    // two numbers are then checked apart. Plain ints are enough because the callbacks run in
    // queue_.drain() on this thread.
    auto cb = make_callback([&](const Response&) { ++replies; }, [&](const BackendError&) { ++replies; ++failures; });
    for (int i = 0; i < 40; ++i) {
        // None of these calls is awaited, so merges from both connections overlap in the backend.
        // Each one writes its own key, a0 to a39 or b0 to b39; a merge that read the whole record
        // and wrote it back unguarded would drop keys the other had just added.
        ASSERT_TRUE(StorageService(*client_).mergeDocumentKeys("player", "Ann", id, json{{"a" + std::to_string(i), i}}.dump(), cb));
        ASSERT_TRUE(StorageService(second).mergeDocumentKeys("player", "Ann", id, json{{"b" + std::to_string(i), i}}.dump(), cb));
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (replies < 80 && std::chrono::steady_clock::now() < deadline) {
        queue_.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(replies, 80);
    EXPECT_EQ(failures, 0);
    const auto found = run([&](CallbackPtr cb2) { return StorageService(*client_).findDocuments("player", "Ann", "name", "Ann", cb2); });
    const auto doc = json::parse(found.response.documents.at(0).json);
    for (int i = 0; i < 40; ++i) {
        // The default of -1 lies outside the written values 0 to 39, so a lost key cannot pass as
        // a present one. A default of 0 would hide the loss of a0 and b0.
        EXPECT_EQ(doc.value("a" + std::to_string(i), -1), i);
        EXPECT_EQ(doc.value("b" + std::to_string(i), -1), i);
    }
}

TEST_F(BackendClientTest, ScoreboardLastScoreAndTopRankers) {
    sign_up(*client_, "Ann");
    sign_up(*client_, "Bob");
    sign_up(*client_, "Cid");
    ScoreBoardService scores(*client_);
    const auto none = run([&](CallbackPtr cb) { return scores.getLastScore("Padlark", "Ann", cb); });
    EXPECT_FALSE(none.ok) << "no entry: the lookup fails and the game saves nothing";
    // Ann saves 0, 1 and 2 with Bob's 4 in between, and Cid's 3 comes last of all. Her last score
    // must then be 2, which a lookup that ignored the user would miss, and the ranking by best
    // score is Bob 4, Cid 3, Ann 2.
    for (auto [user, value] : {std::pair{"Ann", 0.0}, {"Ann", 1.0}, {"Bob", 4.0}, {"Ann", 2.0}, {"Cid", 3.0}})
        ASSERT_TRUE(run([&](CallbackPtr cb) { return scores.saveScore("Padlark", user, value, cb); }).ok);
    const auto last = run([&](CallbackPtr cb) { return scores.getLastScore("Padlark", "Ann", cb); });
    ASSERT_TRUE(last.ok);
    ASSERT_EQ(last.response.scores.size(), 1u);
    EXPECT_EQ(last.response.scores[0].user, "Ann");
    EXPECT_EQ(last.response.scores[0].value, 2.0);

    // Taken after the scores were saved, in seconds, so the window from one hour ago until now
    // covers them all.
    const std::int64_t now = std::time(nullptr);
    const auto top = run([&](CallbackPtr cb) { return scores.getTopRankersByDate("Padlark", now - 3600, now, 30, cb); });
    ASSERT_TRUE(top.ok);
    ASSERT_EQ(top.response.scores.size(), 3u) << "one entry per user";
    EXPECT_EQ(top.response.scores[0].user, "Bob");
    EXPECT_EQ(top.response.scores[1].user, "Cid");
    EXPECT_EQ(top.response.scores[2].user, "Ann");
    EXPECT_EQ(top.response.scores[2].value, 2.0) << "a user's best score in the window";
    const auto two = run([&](CallbackPtr cb) { return scores.getTopRankersByDate("Padlark", now - 3600, now, 2, cb); });
    EXPECT_EQ(two.response.scores.size(), 2u);
    // This window closes an hour before the scores were saved. An empty ranking is a success with
    // an empty list, unlike getLastScore, which fails when a player has no entry.
    const auto earlier = run([&](CallbackPtr cb) { return scores.getTopRankersByDate("Padlark", now - 7200, now - 3600, 30, cb); });
    ASSERT_TRUE(earlier.ok);
    EXPECT_TRUE(earlier.response.scores.empty());

    // Friends: Ann's group holds Cid; the group ranking covers Ann and Cid only.
    BuddyService buddies(*client_);
    ASSERT_TRUE(run([&](CallbackPtr cb) { return buddies.createGroup("Ann", "FriendsGroup", cb); }).ok);
    // The name is given in lower case although the account is Cid. The group ranking below still
    // finds the player and returns the name as it was registered.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return buddies.addBuddiesToGroup("Ann", "FriendsGroup", {"cid"}, cb); }).ok);
    const auto group = run([&](CallbackPtr cb) { return scores.getTopRankersInGroup("Padlark", "Ann", "Ann", "FriendsGroup", cb); });
    ASSERT_TRUE(group.ok);
    ASSERT_EQ(group.response.scores.size(), 2u);
    EXPECT_EQ(group.response.scores[0].user, "Cid");
    EXPECT_EQ(group.response.scores[1].user, "Ann");
}

TEST_F(BackendClientTest, BuddiesAndGroups) {
    sign_up(*client_, "Ann");
    sign_up(*client_, "Bob");  // both signed in on one device, as in the same-device game
    BuddyService buddies(*client_);
    EXPECT_EQ(run([&](CallbackPtr cb) { return buddies.acceptBuddyRequest("Bob", "Ann", cb); }).error.app_error_code,
              code(ErrorCode::NotFound)) << "nothing to accept yet";
    ASSERT_TRUE(run([&](CallbackPtr cb) { return buddies.sendBuddyRequest("Ann", "Bob", "Good game!", cb); }).ok);
    EXPECT_EQ(run([&](CallbackPtr cb) { return buddies.sendBuddyRequest("Ann", "Nobody", "hi", cb); }).error.app_error_code,
              code(ErrorCode::OtherUserNotFound));
    ASSERT_TRUE(run([&](CallbackPtr cb) { return buddies.acceptBuddyRequest("Bob", "Ann", cb); }).ok);

    const auto first = run([&](CallbackPtr cb) { return buddies.createGroup("Bob", "FriendsGroup", cb); });
    ASSERT_TRUE(first.ok);
    EXPECT_TRUE(first.response.created);
    // A repeated create succeeds and differs only in the created flag. A caller can therefore
    // create the group each time before adding buddies, without asking first whether it exists.
    const auto again = run([&](CallbackPtr cb) { return buddies.createGroup("Bob", "FriendsGroup", cb); });
    ASSERT_TRUE(again.ok) << "an existing group is no error";
    EXPECT_FALSE(again.response.created);
    EXPECT_EQ(run([&](CallbackPtr cb) { return buddies.addBuddiesToGroup("Bob", "FriendsGroup", {"Ann", "Ghost"}, cb); }).error.app_error_code,
              code(ErrorCode::OtherUserNotFound));
    ASSERT_TRUE(run([&](CallbackPtr cb) { return buddies.addBuddiesToGroup("Bob", "FriendsGroup", {"Ann"}, cb); }).ok);
    // Asks for the groups Ann is a member of, not those she owns: the entry names Bob as the owner
    // and Ann as the user.
    const auto groups = run([&](CallbackPtr cb) { return buddies.getGroups("Ann", cb); });
    ASSERT_TRUE(groups.ok);
    ASSERT_EQ(groups.response.groups.size(), 1u) << "Ghost's refusal added nobody, Ann is in once";
    EXPECT_EQ(groups.response.groups[0].owner, "Bob");
    EXPECT_EQ(groups.response.groups[0].group, "FriendsGroup");
    EXPECT_EQ(groups.response.groups[0].user, "Ann");
}

TEST_F(BackendClientTest, QueuesCarrySenderWaitAndExpire) {
    sign_up(*client_, "Ann");
    Client& bob = new_client();
    sign_up(bob, "Bob");
    QueueService ann_q(*client_), bob_q(bob);
    ASSERT_TRUE(run([&](CallbackPtr cb) { return ann_q.createPullQueue("Ann", "for sending room name", cb); }).ok);
    EXPECT_TRUE(run([&](CallbackPtr cb) { return bob_q.createPullQueue("Ann", "for sending room name", cb); }).ok)
        << "creating an existing queue is harmless";

    // Lifetimes of messages and waits of receives are both given in milliseconds, so this message
    // may lie in the queue for 100 seconds and the receive below waits up to 10 seconds for it.
    const auto sent = run([&](CallbackPtr cb) { return bob_q.sendQueueMessage("Ann", "^R1^~Bob~", 100000, cb); });
    ASSERT_TRUE(sent.ok);
    ASSERT_EQ(sent.response.messages.size(), 1u);
    EXPECT_EQ(sent.response.messages[0].payload, "^R1^~Bob~") << "the send echoes its text";
    const auto got = run([&](CallbackPtr cb) { return ann_q.receiveQueueMessage("Ann", 10000, cb); });
    ASSERT_TRUE(got.ok);
    ASSERT_EQ(got.response.messages.size(), 1u);
    EXPECT_EQ(got.response.messages[0].payload, "^R1^~Bob~");
    EXPECT_EQ(got.response.messages[0].sender, "Bob") << "the authenticated sender is recorded";

    // Empty: the receive waits its time-out, then fails.
    const auto t0 = std::chrono::steady_clock::now();
    const auto empty = run([&](CallbackPtr cb) { return ann_q.receiveQueueMessage("Ann", 300, cb); });
    // Ten milliseconds less than the wait asked for, to allow for small differences in timing
    // between the two sides. A receive that returned at once would still be caught.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(290));
    EXPECT_EQ(empty.error.app_error_code, code(ErrorCode::QueueEmpty));

    // A waiting receive gets a message sent while it waits.
    auto waiting = std::make_shared<Outcome>();
    // run is not used here because it would wait for the reply before the message could be sent.
    // The outcome is shared with both callbacks by value, so it still exists if the test ends
    // early and a callback comes late.
    ASSERT_TRUE(ann_q.receiveQueueMessage("Ann", 10000, make_callback([waiting](const Response& r) { waiting->done = waiting->ok = true; waiting->response = r; },
                                                                      [waiting](const BackendError& e) { waiting->done = true; waiting->error = e; })));
    // Gives the receive time to reach the backend and start waiting. If the message were sent
    // first, this would only repeat the plain case of fetching one that already lies in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto t1 = std::chrono::steady_clock::now();
    ASSERT_TRUE(run([&](CallbackPtr cb) { return bob_q.sendQueueMessage("Ann", "Decline", 100000, cb); }).ok);
    while (!waiting->done && std::chrono::steady_clock::now() - t1 < std::chrono::seconds(5)) queue_.drain();
    ASSERT_TRUE(waiting->ok);
    EXPECT_EQ(waiting->response.messages.at(0).payload, "Decline");
    // The limit is well below the receive's own wait of 10 seconds, so the reply must have been
    // set off by the message and not by the end of the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - t1, std::chrono::seconds(5));

    // An expired message is never delivered.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return bob_q.sendQueueMessage("Ann", "old", 50, cb); }).ok);
    // The message lives 50 ms and is asked for after at least 120 ms. The receive then uses a wait
    // of 0, so it reports at once what the queue holds.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(run([&](CallbackPtr cb) { return ann_q.receiveQueueMessage("Ann", 0, cb); }).error.app_error_code,
              code(ErrorCode::QueueEmpty));

    EXPECT_EQ(run([&](CallbackPtr cb) { return bob_q.sendQueueMessage("NoSuchQueue", "x", 1000, cb); }).error.app_error_code,
              code(ErrorCode::NotFound));
    Client& anonymous = new_client();
    EXPECT_EQ(run([&](CallbackPtr cb) { return QueueService(anonymous).sendQueueMessage("Ann", "spoof", 1000, cb); }).error.app_error_code,
              code(ErrorCode::NotAuthorized)) << "queue calls need a signed-in player";
}

TEST_F(BackendClientTest, TimersBeginOnceAndReportTheirEnd) {
    sign_up(*client_, "Ann");
    TimerService timers(*client_);
    // 2592000 seconds are 30 days of 86400 seconds. Creating a timer only sets its length: until
    // it is begun for a user, a query for that user finds nothing.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return timers.createOrUpdateTimer("Anntimer", 2592000, cb); }).ok);
    EXPECT_EQ(run([&](CallbackPtr cb) { return timers.queryTimer("Anntimer", "Ann", cb); }).error.app_error_code,
              code(ErrorCode::NotFound)) << "not begun yet";
    const auto begun = run([&](CallbackPtr cb) { return timers.beginTimer("Anntimer", "Ann", cb); });
    ASSERT_TRUE(begun.ok);
    EXPECT_EQ(begun.response.timer.end_time - begun.response.timer.start_time, 2592000);
    // The start is set by the backend's clock, so it is compared with the test's own clock with
    // five seconds to spare.
    EXPECT_NEAR(static_cast<double>(begun.response.timer.start_time), static_cast<double>(std::time(nullptr)), 5);
    // Times are compared as whole seconds. After more than one second a timer that had wrongly
    // been started again would show a later end, while without the pause both ends could be equal
    // by chance.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const auto again = run([&](CallbackPtr cb) { return timers.beginTimer("Anntimer", "Ann", cb); });
    EXPECT_EQ(again.response.timer.end_time, begun.response.timer.end_time) << "a running timer keeps its end";
    const auto queried = run([&](CallbackPtr cb) { return timers.queryTimer("Anntimer", "Ann", cb); });
    ASSERT_TRUE(queried.ok);
    EXPECT_EQ(queried.response.timer.end_time, begun.response.timer.end_time);

    // An ended timer starts anew on begin.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return timers.createOrUpdateTimer("short", 1, cb); }).ok);
    const auto s1 = run([&](CallbackPtr cb) { return timers.beginTimer("short", "Ann", cb); });
    // Well past the one second that this timer runs, so it has ended even if the start fell late
    // within a second. The second begin must then give a later end, where a running timer would
    // have kept the old one.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const auto s2 = run([&](CallbackPtr cb) { return timers.beginTimer("short", "Ann", cb); });
    EXPECT_GT(s2.response.timer.end_time, s1.response.timer.end_time);

    Client& bob = new_client();
    sign_up(bob, "Bob");
    // Ann's call created this timer, which makes it hers. Bob may not change its length, even
    // though the call names only the timer and no user.
    EXPECT_EQ(run([&](CallbackPtr cb) { return TimerService(bob).createOrUpdateTimer("Anntimer", 5, cb); }).error.app_error_code,
              code(ErrorCode::NotAuthorized)) << "another player's timer";
}

TEST_F(BackendClientTest, PushReachesTheRegisteredDevice) {
    sign_up(*client_, "Ann");
    PushService push(*client_);
    const auto reg = run([&](CallbackPtr cb) { return push.registerDeviceToken("Ann", "device-token-1", "Android", cb); });
    ASSERT_TRUE(reg.ok);
    EXPECT_EQ(reg.response.device_token, "device-token-1");
    Client& bob = new_client();
    sign_up(bob, "Bob");
    const auto sent = run([&](CallbackPtr cb) { return PushService(bob).pushToUser("Ann", "You have received a game invite from Bob", cb); });
    ASSERT_TRUE(sent.ok);
    // Counts the devices the push was meant for. Ann registered one token, so it is 1.
    EXPECT_EQ(sent.response.devices, 1);
    const auto polled = run([&](CallbackPtr cb) { return push.pollDeviceMessages("device-token-1", cb); });
    ASSERT_TRUE(polled.ok);
    ASSERT_EQ(polled.response.messages.size(), 1u);
    EXPECT_EQ(polled.response.messages[0].payload, "You have received a game invite from Bob");
    // A poll hands each message out once, so the second one finds none. That is a success with an
    // empty list, while a token that was not registered is an error.
    EXPECT_TRUE(run([&](CallbackPtr cb) { return push.pollDeviceMessages("device-token-1", cb); }).response.messages.empty());
    EXPECT_EQ(run([&](CallbackPtr cb) { return push.pollDeviceMessages("unknown", cb); }).error.app_error_code, code(ErrorCode::NotFound));
    EXPECT_EQ(run([&](CallbackPtr cb) { return PushService(bob).pushToUser("Nobody", "x", cb); }).error.app_error_code,
              code(ErrorCode::OtherUserNotFound));
}

TEST_F(BackendClientTest, SocialLinkCreatesTheFirstNamePlusIdAccount) {
    const auto key = settings_.get_text("server.socialProviderKey");
    // Ten minutes ahead, so the token stays valid for the whole test. The expired row further down
    // uses one second in the past instead.
    const std::int64_t later = std::time(nullptr) + 600;
    const std::string token = protocol::issue_social_access_token({"1234", "Ann", later}, key);
    SocialService social(*client_);
    const auto linked = run([&](CallbackPtr cb) { return social.linkSocialAccount("1234", token, cb); });
    ASSERT_TRUE(linked.ok);
    EXPECT_EQ(linked.response.first_name, "Ann");
    EXPECT_EQ(linked.response.social_id, "1234");
    // The account name is the first name followed by the id, Ann and 1234. Linking also signs the
    // account in on this client, and the insert after it relies on that session.
    EXPECT_TRUE(client_->has_session("Ann1234"));
    EXPECT_TRUE(run([&](CallbackPtr cb) { return StorageService(*client_).insertDocument("player", "Ann1234", R"({"name":"Ann","lifes":20})", cb); }).ok);
    EXPECT_TRUE(run([&](CallbackPtr cb) { return social.linkSocialAccount("1234", token, cb); }).ok) << "a second login links again";

    struct Case {
        const char* what;
        std::string id, token;
    };
    // Each row spoils a single thing: the id that goes with the token, the key it was signed with,
    // its expiry, or its form. All of them end in the same code, so the caller does not learn
    // which check failed.
    const Case refused[] = {
        {"token of another id", "9999", token},
        {"token under another key", "1234", protocol::issue_social_access_token({"1234", "Ann", later}, "other-key")},
        {"expired token", "1234", protocol::issue_social_access_token({"1234", "Ann", std::time(nullptr) - 1}, key)},
        {"garbage", "1234", "not-a-token"},
    };
    for (const auto& c : refused)
        EXPECT_EQ(run([&](CallbackPtr cb) { return social.linkSocialAccount(c.id, c.token, cb); }).error.app_error_code,
                  code(ErrorCode::NotAuthorized)) << c.what;
}

TEST_F(BackendClientTest, PasswordChangeAndSessionsKeptOnTheDevice) {
    const std::string jar = data_dir_ + "/sessions.json";
    client_->set_session_file(jar);
    sign_up(*client_, "Ann");
    UserService users(*client_);
    // Ann is signed in and may change her own password, so a wrong old one gets a code of its own.
    // A change for somebody else's account is refused as NotAuthorized, even with the right old
    // password.
    EXPECT_EQ(run([&](CallbackPtr cb) { return users.replaceUserPassword("Ann", "wrong", "new-pw", cb); }).error.app_error_code,
              code(ErrorCode::OldPasswordMismatch));
    ASSERT_TRUE(run([&](CallbackPtr cb) { return users.replaceUserPassword("Ann", "pw-Ann", "new-pw", cb); }).ok);
    EXPECT_EQ(run([&](CallbackPtr cb) { return users.authenticateUser("Ann", "pw-Ann", cb); }).error.app_error_code,
              code(ErrorCode::PasswordMismatch));
    EXPECT_TRUE(run([&](CallbackPtr cb) { return users.authenticateUser("Ann", "new-pw", cb); }).ok);
    EXPECT_TRUE(run([&](CallbackPtr cb) { return users.renewSession("Ann", cb); }).ok);

    // The game restarts: a new client reads the sessions file and Ann can still write.
    EXPECT_EQ(std::filesystem::status(jar).permissions() & std::filesystem::perms::others_read, std::filesystem::perms::none);
    Client& restarted = new_client();
    restarted.set_session_file(jar);
    EXPECT_TRUE(restarted.has_session("Ann"));
    // Saving a score needs a session, and this client has made no login. The call can succeed only
    // with the session it read from the file.
    EXPECT_TRUE(run([&](CallbackPtr cb) { return ScoreBoardService(restarted).saveScore("Padlark", "Ann", 0, cb); }).ok);
    // Signing out drops the session from this client. The same save that worked a moment ago is
    // now refused, which shows that the session alone had carried it.
    restarted.sign_out("Ann");
    EXPECT_EQ(run([&](CallbackPtr cb) { return ScoreBoardService(restarted).saveScore("Padlark", "Ann", 0, cb); }).error.app_error_code,
              code(ErrorCode::NotAuthorized));
}

TEST_F(BackendClientTest, ResetLinkSetsANewPasswordOnce) {
    sign_up(*client_, "Ann");
    UserService users(*client_);
    EXPECT_EQ(run([&](CallbackPtr cb) { return users.resetUserPassword("Nobody", cb); }).error.app_error_code,
              code(ErrorCode::UserNotFound));
    ASSERT_TRUE(run([&](CallbackPtr cb) { return users.resetUserPassword("ann", cb); }).ok);

    // The mail is in the outbox, readable by the server's user only; it holds a link, no password.
    std::string mail;
    // assign replaces the text each time, so mail ends up with the last file read. One file is
    // expected, as the request for Nobody was refused and only Ann's went through.
    for (const auto& e : std::filesystem::directory_iterator(data_dir_ + "/outbox")) {
        EXPECT_EQ(e.status().permissions() & std::filesystem::perms::group_read, std::filesystem::perms::none);
        std::ifstream in(e.path());
        mail.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_NE(mail.find("To: Ann@example.org"), std::string::npos);
    EXPECT_EQ(mail.find("pw-Ann"), std::string::npos);
    const auto at = mail.find("/reset?token=");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "/reset?token=". With the link found at 100 and its line ending at 145,
    // the token starts at 113 and is 145 - 100 - 13 = 32 characters long.
    const std::string token = mail.substr(at + 13, mail.find_first_of("\r\n", at) - at - 13);

    TransportRequest page;
    split_address(address_, page.host, page.port);
    page.method = "GET";
    page.target = "/reset?token=" + token;
    const auto form = transport_.send_blocking(page);
    EXPECT_EQ(form.status, 200);
    EXPECT_NE(form.body.find("<form"), std::string::npos);

    // Copying the page request keeps the host and port; the method and target are replaced. The
    // token moves from the address into the form body.
    TransportRequest post = page;
    post.method = "POST";
    post.target = "/reset";
    post.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // %21 is the form encoding of an exclamation mark, so the password stored in the end is
    // chosen!pw, as the login below types it. The refusal here does not use up the link: the next
    // post with the same token succeeds.
    post.body = "token=" + token + "&password=chosen%21pw&confirm=other";
    EXPECT_EQ(transport_.send_blocking(post).status, 400) << "the two entries must match";
    post.body = "token=" + token + "&password=chosen%21pw&confirm=chosen%21pw";
    EXPECT_EQ(transport_.send_blocking(post).status, 200);
    EXPECT_EQ(transport_.send_blocking(post).status, 404) << "a link works once";
    EXPECT_TRUE(run([&](CallbackPtr cb) { return users.authenticateUser("Ann", "chosen!pw", cb); }).ok);
    EXPECT_FALSE(run([&](CallbackPtr cb) { return users.authenticateUser("Ann", "pw-Ann", cb); }).ok);
}

TEST_F(BackendClientTest, FailedLoginsAreLimitedPerName) {
    sign_up(*client_, "Ann");
    UserService users(*client_);
    // The limit is read from the same settings with 5 as the fallback, so the number of guesses
    // follows the configuration. Each guess up to it must still be answered as a plain wrong
    // password.
    const int allowed = static_cast<int>(settings_.get_int("backend.loginFailuresPerName", 5));
    for (int i = 0; i < allowed; ++i)
        EXPECT_EQ(run([&](CallbackPtr cb) { return users.authenticateUser("Ann", "guess" + std::to_string(i), cb); }).error.app_error_code,
                  code(ErrorCode::PasswordMismatch));
    // The name is written in capitals to show that the failures are counted for the account and
    // not for its spelling. Otherwise a new letter case would give a fresh set of guesses.
    const auto blocked = run([&](CallbackPtr cb) { return users.authenticateUser("ANN", "pw-Ann", cb); });
    EXPECT_EQ(blocked.error.app_error_code, code(ErrorCode::NotAuthorized)) << "even the right password waits out the window";
    // 429 is the HTTP status for too many requests. It sets this refusal apart from others that
    // carry the code NotAuthorized as well.
    EXPECT_EQ(blocked.error.http_status, 429);
}

// Relays HTTP requests to the backend one by one and loses the reply to the
// request numbered `lose` (counted over all connections from 1): the backend
// has handled it, but the player's kept-alive connection is closed instead of
// answered, as a server going away or a network between may do.
class LossyRelay {
public:
    LossyRelay(const std::string& backend, int lose) : lose_(lose) {
        std::string host;
        split_address(backend, host, backend_port_);
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at 0, so the system picks a free one at bind. getsockname then reads it
        // back into port_, and address() gives it to the client.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listen_, 8), 0);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, when the listening socket and backend_port_ are set, because the thread
        // and the relays it starts use both right away.
        accepter_ = std::thread([this] { accept_loop(); });
    }
    // The order matters. The accepter is joined first, so no connection is added any more.
    // Shutting the sockets down wakes relays that are reading from a player. The lock is given up
    // before the joins, because each relay takes it at its end and would otherwise block forever.
    // The sockets are closed last, so no relay can touch a number that was given out again.
    ~LossyRelay() {
        stop_ = true;
        accepter_.join();
        {
            std::lock_guard lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : relays_) t.join();
        for (int fd : open_) ::close(fd);
        ::close(listen_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Counts each request read from a player, including the one whose reply is lost.
    int requests() const { return requests_; }

private:
    // Connects to the loopback address on the given port; the host part of the backend's address
    // is not used. Returns -1 when the connection fails, and relay then skips its loop and just
    // shuts the player's side down.
    static int connect_to(const std::string& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }
    // One HTTP message with a Content-Length body (or none); false at the end of the stream.
    static bool read_message(int fd, std::string& pending, std::string& message) {
        // A read may bring part of a message or more than one. The bytes gather in pending until a
        // whole message is there; what is left over stays in pending for the next call, so each
        // stream needs a buffer of its own.
        for (;;) {
            const auto end = pending.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = pending.substr(0, end);
                // Header names may come in any letter case, so the search runs on a lowered copy.
                // The message that is passed on keeps its original bytes.
                for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                std::size_t length = 0;
                // 15 is the length of "content-length:", and stoul skips the space after it.
                // Without this header the length stays 0 and the message ends at the blank line.
                if (const auto at = head.find("content-length:"); at != std::string::npos)
                    length = std::stoul(head.substr(at + 15));
                // The 4 covers the blank line that ends the head. With the head ending at 80 and a
                // length of 20, the message is whole once 104 bytes are there; until then the loop
                // reads on.
                if (pending.size() >= end + 4 + length) {
                    message = pending.substr(0, end + 4 + length);
                    pending.erase(0, message.size());
                    return true;
                }
            }
            char buf[4096];
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            // 0 means the other side closed the stream and a negative value an error. Both end the
            // message stream, and a half-received message is dropped.
            if (n <= 0) return false;
            pending.append(buf, static_cast<std::size_t>(n));
        }
    }
    static void send_all(int fd, const std::string& s) {
        for (std::size_t sent = 0; sent < s.size();) {
            // send may take fewer bytes than offered, so the loop goes on from where it stopped.
            // MSG_NOSIGNAL turns writing to a closed connection into an error return; without it
            // the signal would end the whole test program.
            const auto n = ::send(fd, s.data() + sent, s.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    void accept_loop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // Waiting at most 50 ms at a time lets the loop look at stop_ regularly. A plain
            // accept would block until the next connection and keep the destructor waiting in its
            // join.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int player = ::accept(listen_, nullptr, nullptr);
            if (player < 0) continue;
            std::lock_guard lock(mutex_);
            // The socket is noted here for the destructor, which is the one place that closes it.
            // relay only shuts it down, so its number stays taken while any relay still runs.
            open_.push_back(player);
            relays_.emplace_back([this, player] { relay(player); });
        }
    }
    void relay(int player) {
        // Each player connection gets its own backend connection, and requests pass one at a time,
        // each followed by its reply. The replies thus cannot be mixed up between players.
        const int backend = connect_to(backend_port_);
        std::string from_player, from_backend, request, reply;
        while (backend >= 0 && read_message(player, from_player, request)) {
            // The atomic increment gives each request a number of its own across all connections.
            // A request sent again on a new connection therefore counts on and does not start from
            // 1.
            const int number = ++requests_;
            send_all(backend, request);
            if (!read_message(backend, from_backend, reply)) break;
            if (number == lose_) break;  // handled, but never answered
            send_all(player, reply);
        }
        if (backend >= 0) ::close(backend);
        // Reached after a lost reply as well as after a normal end. The shutdown lets the player
        // see its connection close without a byte of reply, which is what makes its transport send
        // the request again.
        std::lock_guard lock(mutex_);
        ::shutdown(player, SHUT_RDWR);
    }

    int lose_;
    std::string backend_port_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Atomic because the relay threads raise it while the test reads it through requests().
    std::atomic<int> requests_{0};
    std::mutex mutex_;
    std::vector<int> open_;
    std::vector<std::thread> relays_;
    std::thread accepter_;
};

// The transport sends a request again when a kept-alive connection closes
// without a byte of reply. The first send may well have reached the server,
// which takes each nonce once: the resend is signed anew, or it would be
// refused as a replay.
TEST_F(BackendClientTest, ARequestSentAgainAfterItsReplyWasLostIsSignedAnew) {
    // Goes through the harness client straight to the backend, so the relay does not count it.
    sign_up(*client_, "Ann");
    // With 2 the relay sees three requests: the first fetch, answered; the second fetch, handled
    // but cut off; and its resend on a new connection, answered as number 3.
    LossyRelay relay(address_, 2);
    Client& player = new_client();
    player.set_address(relay.address());
    UserService users(player);
    // The first call has to succeed, as it opens the connection that the second call reuses. Only
    // a reused connection that closes without a reply makes the transport send again.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return users.fetchUser("Ann", cb); }).ok) << "the connection is kept alive";
    const auto again = run([&](CallbackPtr cb) { return users.fetchUser("Ann", cb); });
    EXPECT_TRUE(again.ok) << again.error.http_status << " " << again.error.message;
    EXPECT_EQ(again.response.user_name, "Ann");
    EXPECT_EQ(relay.requests(), 3) << "the second call reached the backend twice";
}

TEST_F(BackendClientTest, NoReplyIsReportedAsATransportFailure) {
    Client& lost = new_client();
    lost.set_address("127.0.0.1:1");  // nothing listens there
    const auto r = run([&](CallbackPtr cb) { return UserService(lost).fetchUser("Ann", cb); });
    EXPECT_FALSE(r.ok);
    // Status and code are both 0, which sets a missing reply apart from a refusal by the backend,
    // with a status of 400 or more, and from a text that could not be sent, with status 0 but a
    // code of its own.
    EXPECT_EQ(r.error.http_status, 0);
    EXPECT_EQ(r.error.app_error_code, 0);
}

// A name or password with bytes that are not UTF-8 (typed that way, or read
// from a damaged profile) cannot go out as JSON: the call fails through its
// callback like a refused one, and the client goes on serving the next.
TEST_F(BackendClientTest, TextsThatAreNotUtf8FailThroughTheCallbackUnsent) {
    UserService users(*client_);
    // Each text breaks UTF-8 in another way: ff is no valid byte at all, c3 opens a two-byte
    // character but is followed by a plain w, and e2 82 is a three-byte character cut off after
    // two.
    const std::function<bool(CallbackPtr)> calls[] = {
        [&](CallbackPtr cb) { return users.createUser("Ann\xff", "pw", "ann@example.org", cb); },
        [&](CallbackPtr cb) { return users.authenticateUser("Ann", "p\xc3w", cb); },
        [&](CallbackPtr cb) { return users.fetchUser("\xe2\x82", cb); },
    };
    for (const auto& call : calls) {
        const auto r = run(call);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error.http_status, 0) << "nothing was sent";
        EXPECT_EQ(r.error.app_error_code, code(ErrorCode::InvalidParameters));
        EXPECT_NE(r.error.message.find("UTF-8"), std::string::npos) << r.error.message;
    }
    // Uses the same e-mail as the refused sign-up above. It is accepted, so that attempt left no
    // account behind that would hold the address.
    EXPECT_TRUE(run([&](CallbackPtr cb) { return users.createUser("Ann", "pw", "ann@example.org", cb); }).ok);
}

}  // namespace
}  // namespace backend::testing

namespace backend::testing {
namespace {

// Player 1 is signed in; player 2 signs up on the same device: the new account's
// records and lives timer are written as the new account, and calls that name
// no user still act as player 1.
TEST_F(BackendClientTest, SignUpBesideASignedInPlayer) {
    sign_up(*client_, "Ann");
    // Logging in makes Ann the current user. The sign-up of Bob after it adds his session to the
    // client but does not take her place.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return UserService(*client_).authenticateUser("Ann", "pw-Ann", cb); }).ok);
    sign_up(*client_, "Bob");
    EXPECT_EQ(client_->current_user(), "Ann");
    ASSERT_TRUE(run([&](CallbackPtr cb) { return TimerService(*client_).createOrUpdateTimer("Bobtimer", 2592000, cb); }).ok);
    ASSERT_TRUE(run([&](CallbackPtr cb) { return StorageService(*client_).insertDocument("player", "Bob", R"({"name":"Bob","lifes":10})", cb); }).ok);
    // Queue calls carry no user name, so the client has to choose who signs them. The sender
    // recorded below shows that it is the current user Ann and not Bob, whose session is the newer
    // one.
    ASSERT_TRUE(run([&](CallbackPtr cb) { return QueueService(*client_).createPullQueue("q", "", cb); }).ok);
    ASSERT_TRUE(run([&](CallbackPtr cb) { return QueueService(*client_).sendQueueMessage("q", "hi", 10000, cb); }).ok);
    const auto got = run([&](CallbackPtr cb) { return QueueService(*client_).receiveQueueMessage("q", 1000, cb); });
    EXPECT_EQ(got.response.messages.at(0).sender, "Ann");

    // Bob, signed in on his own device later, owns his timer.
    Client& bob = new_client();
    ASSERT_TRUE(run([&](CallbackPtr cb) { return UserService(bob).authenticateUser("Bob", "pw-Bob", cb); }).ok);
    // Proves who owns the timer: had it been created in Ann's name above, Bob's change from his
    // own device would be refused as NotAuthorized, as in the timer test.
    EXPECT_TRUE(run([&](CallbackPtr cb) { return TimerService(bob).createOrUpdateTimer("Bobtimer", 2592000, cb); }).ok);
}

}  // namespace
}  // namespace backend::testing
