// The backend tried as an attacker would, over loopback: each test holds one
// kind of attack and shows that it now fails while the honest use still works.
#include "tests/platform/backend/backend_harness.h"

#include "protocol/session_token.h"
#include "protocol/voucher.h"

#include <nlohmann/json.hpp>

#include <ctime>

namespace backend::testing {
namespace {

using nlohmann::json;
using protocol::ErrorCode;

int code(ErrorCode c) { return static_cast<int>(c); }

class BackendAttackTest : public BackendHarness {
protected:
    std::string raw_sign_up(const std::string& name, const std::string& password = "pw") {
        const auto r = raw("/v1/user/create", json{{"name", name}, {"password", password}, {"email", name + "@example.org"}}.dump());
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false).value("session", "");
    }
    std::string insert_record(const std::string& name, const std::string& session) {
        const auto r = raw("/v1/storage/insert",
                           json{{"database", "player"}, {"collection", name}, {"document", {{"name", name}, {"gameslost", 0}}}}.dump(),
                           session);
        EXPECT_EQ(r.status, 200) << r.body;
        return json::parse(r.body, nullptr, false)["documents"][0].value("id", "");
    }
    TransportReply merge(const std::string& collection, const std::string& id, const json& keys, const std::string& session,
                         const std::string& voucher = {}) {
        std::vector<std::pair<std::string, std::string>> extra;
        if (!voucher.empty()) extra.emplace_back(std::string(protocol::kHeaderVouch), voucher);
        return raw("/v1/storage/merge", json{{"database", "player"}, {"collection", collection}, {"id", id}, {"keys", keys}}.dump(),
                   session, 0, {}, std::move(extra));
    }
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

    const std::string good = voucher("Bob", "Ann", {"gameslost", "gamescompleted"});
    EXPECT_EQ(merge("Ann", id, loss, "", good).status, 401) << "a voucher without the writer's session";
    EXPECT_EQ(merge("Ann", id, loss, carl, good).status, 401) << "a voucher used by another player";
    const auto first = merge("Ann", id, loss, bob, good);
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(merge("Ann", id, {{"gameslost", 2}}, bob, good).status, 401) << "the same voucher again";

    struct Case {
        const char* what;
        std::string voucher;
        json keys;
    };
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
        const auto r = merge("Ann", bad, {{"gameslost", 5}}, ann);
        EXPECT_EQ(code_of(r), code(ErrorCode::NoDocumentFound)) << bad << ": " << r.body;
    }
    EXPECT_EQ(merge("Ann", id, {{"gameslost", 5}}, ann).status, 200);
}

}  // namespace
}  // namespace backend::testing
