// Vouchers: what verify accepts is exactly what issue signed, for its life.
#include "protocol/session_token.h"
#include "protocol/voucher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Signs vouchers and verifies them again, expecting equal fields inside their life and an empty
// result for a wrong key, altered text, bad times or empty required fields. Time is passed in as a
// number, so nothing depends on the machine's clock. The usual path is make_voucher, then
// issue_voucher for the signed token, then verify_voucher with a key and a moment; the refusal
// cases change the voucher between the first two steps.
constexpr std::string_view kKey = "voucher-key-for-tests-0123456789";
constexpr std::int64_t kNow = 1'900'000'000;

// The voucher runs from kNow to kNow + 120. Its empty document is allowed, as the round trip
// shows, while an empty writer, collection or key list is refused.
protocol::Voucher sample() {
    return protocol::make_voucher("Bob", "player", "Ann", "", {"gameslost", "gamescompleted"}, kNow, 120);
}

TEST(Voucher, RoundTripsEveryFieldAndGetsAFreshIdEachTime) {
    const auto v = sample();
    // Equal arguments must still give different ids.
    EXPECT_NE(v.id, sample().id);
    EXPECT_GE(v.id.size(), 20u);
    const auto back = protocol::verify_voucher(protocol::issue_voucher(v, kKey), kKey, kNow + 60);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, v.id);
    EXPECT_EQ(back->writer, "Bob");
    EXPECT_EQ(back->database, "player");
    EXPECT_EQ(back->collection, "Ann");
    EXPECT_EQ(back->document, "");
    EXPECT_EQ(back->keys, (std::vector<std::string>{"gameslost", "gamescompleted"}));
    EXPECT_EQ(back->issued_at, kNow);
    EXPECT_EQ(back->expires_at, kNow + 120);
}

TEST(Voucher, RefusesWhatWasNotIssuedAsIsForNow) {
    const std::string good = protocol::issue_voucher(sample(), kKey);
    // The times are set after make_voucher because that call clamps the life and could not produce
    // one that is too long. The token is signed with the right key, so only the time check can
    // refuse it.
    auto with_life = [](std::int64_t issued, std::int64_t expires) {
        auto v = sample();
        v.issued_at = issued;
        v.expires_at = expires;
        return protocol::issue_voucher(v, kKey);
    };
    // The change is made before signing, so the signature matches and the refusal has to come from
    // the emptied field.
    auto without = [](auto change) {
        auto v = sample();
        change(v);
        return protocol::issue_voucher(v, kKey);
    };
    std::string flipped = good;
    // Swaps in a character that is sure to differ: an 'A' becomes 'B' and anything else becomes
    // 'A'.
    flipped[5] = flipped[5] == 'A' ? 'B' : 'A';
    struct Case {
        const char* what;
        std::string token;
        std::int64_t now;
    };
    // The expiry is exclusive: a voucher that ends at kNow + 120 is already refused at that very
    // second. The overlong life is just one second above the limit.
    const Case cases[] = {
        {"another key", protocol::issue_voucher(sample(), "another-key-0123456789"), kNow},
        {"a changed payload", flipped, kNow},
        {"cut short", good.substr(0, good.size() - 3), kNow},
        {"expired", good, kNow + 120},
        {"issued in the future", good, kNow - 120},
        {"a life longer than allowed", with_life(kNow, kNow + protocol::kVoucherMaxSeconds + 1), kNow},
        {"no writer", without([](auto& v) { v.writer.clear(); }), kNow},
        {"no collection", without([](auto& v) { v.collection.clear(); }), kNow},
        {"no keys", without([](auto& v) { v.keys.clear(); }), kNow},
        {"a session token", protocol::issue_session_token("Ann", kNow + 60, kKey), kNow},
        {"empty", "", kNow},
    };
    for (const auto& c : cases) EXPECT_FALSE(protocol::verify_voucher(c.token, kKey, c.now)) << c.what;
    EXPECT_FALSE(protocol::verify_voucher(good, "", kNow)) << "an empty key accepts nothing";
}

TEST(Voucher, IsNeverASessionToken) {
    // Same key for both (an operator's slip): a voucher still does not verify as a session.
    const std::string token = protocol::issue_voucher(sample(), kKey);
    EXPECT_FALSE(protocol::verify_session_token(token, kKey, kNow));
    // Dropping the first three characters shows that the refusal does not rest on them alone.
    EXPECT_FALSE(protocol::verify_session_token(token.substr(3), kKey, kNow));
}

TEST(Voucher, LifeIsClampedWhenMade) {
    // A life of 100000 seconds is cut to the maximum and one of 0 is raised to 1, so the expiry
    // falls after the issue time in both cases.
    EXPECT_EQ(protocol::make_voucher("B", "player", "A", "", {"k"}, kNow, 100000).expires_at,
              kNow + protocol::kVoucherMaxSeconds);
    EXPECT_EQ(protocol::make_voucher("B", "player", "A", "", {"k"}, kNow, 0).expires_at, kNow + 1);
}

}  // namespace
