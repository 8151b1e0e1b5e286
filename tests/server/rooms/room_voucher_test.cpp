// A seated member's departure hands the member who stays a voucher for
// recording the leaver's loss: once per departure, only to those left in the
// room, never for a drop the leaver may still recover from.
#include "protocol/rooms_protocol.h"
#include "protocol/voucher.h"
#include "room_test_support.h"

#include <gtest/gtest.h>

#include <ctime>

namespace rooms::test {
namespace {

namespace departure = protocol::rooms::departure;

using RoomVoucherTest = LoopbackRoomTest;

// The voucher as the backend reads it, with the service's key.
std::optional<protocol::Voucher> read_voucher(const std::string& token) {
    // Empty when the voucher does not verify with this key at the present time, so callers assert
    // on the result before they read it.
    return protocol::verify_voucher(token, kVoucherKey, std::time(nullptr));
}

// The two names have different roles: the writer is the member who stayed and may use the voucher,
// while the collection names the one who left. Swapping them would let a leaver's loss land in the
// wrong record.
void expect_names(const protocol::Voucher& v, const std::string& writer, const std::string& leaver) {
    EXPECT_EQ(v.writer, writer);
    EXPECT_EQ(v.database, departure::record_database);
    EXPECT_EQ(v.collection, leaver) << "the leaver's own record";
    EXPECT_EQ(v.keys, (std::vector<std::string>(departure::record_keys.begin(), departure::record_keys.end())));
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_GE(v.expires_at, now + 60) << "valid for minutes";
    // The clock is read after the voucher was issued. A voucher given the full maximum at issue
    // therefore still lies within this limit, however long the test took to get here.
    EXPECT_LE(v.expires_at, now + protocol::kVoucherMaxSeconds);
    EXPECT_FALSE(v.id.empty());
}

TEST_F(RoomVoucherTest, TheMemberWhoStaysGetsAVoucherWhenTheOtherLeaves) {
    auto alice = player("alice");
    auto bob = player("bob");
    const std::string room = meet(*alice);
    meet(*bob);

    bob->client.disconnect();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->vouchers.empty(); }));
    // The first voucher ends the wait above. The extra time would let a second one for the same
    // departure arrive, which the exact count then rules out.
    pump_for({alice.get(), bob.get()}, std::chrono::milliseconds(100));
    ASSERT_EQ(alice->vouchers.size(), 1u);
    EXPECT_EQ(alice->vouchers[0].room, room);
    EXPECT_EQ(alice->vouchers[0].departed, "bob");
    auto v = read_voucher(alice->vouchers[0].voucher);
    ASSERT_TRUE(v) << "signed with the voucher key";
    expect_names(*v, "alice", "bob");
    EXPECT_EQ(alice->left, std::vector<std::string>{"bob"});
    // Bob was pumped along with Alice, so a voucher sent to the leaver would have been recorded
    // here.
    EXPECT_TRUE(bob->vouchers.empty());

    EXPECT_FALSE(protocol::verify_voucher(alice->vouchers[0].voucher, kSessionKey, std::time(nullptr)))
        << "no other key makes it";

    // The next opponent who leaves brings a voucher of its own.
    auto carol = player("carol");
    connect(*carol);
    // Carol joins by id and not through meet, so she is certain to take Bob's old seat in this
    // very room.
    carol->client.join_room(room);
    carol->client.subscribe_room(room);
    // The join and the subscription go out back to back, and the answer to the later one is enough
    // to go on.
    ASSERT_TRUE(pump_until({carol.get()}, [&] { return !carol->subscribes.empty(); }));
    carol->client.disconnect();
    // Two is Bob's voucher and Carol's. The second is read by position and must name Carol as the
    // leaver.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return alice->vouchers.size() == 2; }));
    auto second = read_voucher(alice->vouchers[1].voucher);
    ASSERT_TRUE(second);
    expect_names(*second, "alice", "carol");
    EXPECT_NE(second->id, v->id) << "each departure's voucher is a new one";
}

TEST_F(RoomVoucherTest, ADropGivesAVoucherOnlyOnceTheRecoveryAllowanceEnds) {
    auto alice = player("alice");
    auto bob = player("bob");
    // Short, so that the test sees both halves: the pause without a voucher and the departure with
    // one.
    bob->client.set_recovery_allowance(1);
    meet(*alice);
    meet(*bob);

    bob->client.drop_connection_for_test();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->paused.empty(); }));
    EXPECT_TRUE(alice->vouchers.empty()) << "a paused member may still come back";
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->left.empty(); }, std::chrono::milliseconds(4000)));
    // The departure and the voucher are separate events, so each has its own wait and the test
    // does not depend on which comes first.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->vouchers.empty(); }));
    auto v = read_voucher(alice->vouchers[0].voucher);
    ASSERT_TRUE(v);
    expect_names(*v, "alice", "bob");
}

TEST_F(RoomVoucherTest, ARecoveredDropGivesNoVoucher) {
    auto alice = player("alice");
    auto bob = player("bob");
    bob->client.set_recovery_allowance(10);
    meet(*alice);
    meet(*bob);

    bob->client.drop_connection_for_test();
    // Both sides must know of the drop before the recovery starts: Alice through paused, Bob
    // through his second connect entry after the 0 from meet.
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->paused.empty() && bob->connects.size() == 2; }));
    bob->client.recover_connection();
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !alice->resumed.empty(); }));
    // A voucher issued by mistake at the drop or on the return could arrive just after the resumed
    // event, so the check waits a little.
    pump_for({alice.get(), bob.get()}, std::chrono::milliseconds(200));
    EXPECT_TRUE(alice->vouchers.empty());
    EXPECT_TRUE(alice->left.empty());
}

// Here the member who stays is the one whose link is down. The service has to keep the voucher for
// her and deliver it when she returns.
TEST_F(RoomVoucherTest, AMemberAwayWhenTheOtherLeavesGetsTheVoucherOnRecovery) {
    auto alice = player("alice");
    auto bob = player("bob");
    alice->client.set_recovery_allowance(10);
    meet(*alice);
    meet(*bob);

    alice->client.drop_connection_for_test();
    // Bob's paused event shows that the service has put Alice on hold before he leaves. Without it
    // the voucher might still go out over her old link.
    ASSERT_TRUE(pump_until({alice.get(), bob.get()}, [&] { return !bob->paused.empty() && alice->connects.size() == 2; }));
    bob->client.disconnect();
    pump_for({alice.get(), bob.get()}, std::chrono::milliseconds(100));
    EXPECT_TRUE(alice->vouchers.empty());

    alice->client.recover_connection();
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->vouchers.empty(); }));
    // Gives a second copy time to arrive, as would happen if the voucher were both replayed and
    // sent live.
    pump_for({alice.get()}, std::chrono::milliseconds(200));
    ASSERT_EQ(alice->vouchers.size(), 1u) << "replayed once, with the other events it missed";
    EXPECT_EQ(alice->left, std::vector<std::string>{"bob"});
    auto v = read_voucher(alice->vouchers[0].voucher);
    ASSERT_TRUE(v);
    expect_names(*v, "alice", "bob");
}

TEST_F(RoomVoucherTest, WithoutAVoucherKeyNoneIsIssued) {
    auto config = test_config();
    config.voucher_key.clear();
    // SetUp has already started a server with the usual keys. This replaces it, and comes before
    // player() so that both clients get the new address.
    start(config);
    auto alice = player("alice");
    auto bob = player("bob");
    meet(*alice);
    meet(*bob);
    bob->client.disconnect();
    // The left event proves that the departure was handled in full view of Alice. Only then does
    // the absence of a voucher, after another 100 ms, say something about the missing key.
    ASSERT_TRUE(pump_until({alice.get()}, [&] { return !alice->left.empty(); }));
    pump_for({alice.get()}, std::chrono::milliseconds(100));
    EXPECT_TRUE(alice->vouchers.empty());
}

}  // namespace
}  // namespace rooms::test
