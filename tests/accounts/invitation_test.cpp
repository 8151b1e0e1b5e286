// The menu's invitation poll against a real backend: an invitation another
// player sends to player 1's queue shows the notification, and declining it
// answers the inviter's queue.
#include "platform/backend/client.h"
#include "platform/engine/main_thread_queue.h"
#include "tests/accounts/menu_backend_fixture.h"

TEST_F(MenuBackend, AnInvitationInTheQueueShowsAndADeclineAnswersTheInviter) {
    signed_in_as("Ann");
    // Bob, on his own device, has a queue and invites Ann to room R1. His
    // client answers on a queue of his own: Ann's engine ends at her new run
    // below, and a reply posted to its queue then would land in freed memory.
    engine::MainThreadQueue bobs_device;
    backend::Client bob(bobs_device);
    ASSERT_TRUE(bob.initialize(settings));
    int step = 0;
    auto next = [&](bool ok) { step = ok ? step + 1 : -100; };
    ASSERT_TRUE(backend::UserService(bob).createUser(
        "Bob", "pw-Bob", "bob@example.org",
        backend::make_callback([&](const backend::Response&) { next(true); }, [&](const backend::BackendError&) { next(false); })));
    ASSERT_TRUE(pump([&] { return bobs_device.drain(), step != 0; }));
    ASSERT_TRUE(backend::QueueService(bob).createPullQueue(
        "Bob", "for sending room name",
        backend::make_callback([&](const backend::Response&) { next(true); }, [&](const backend::BackendError&) { next(false); })));
    ASSERT_TRUE(pump([&] { return bobs_device.drain(), step != 1; }));
    ASSERT_TRUE(backend::QueueService(bob).sendQueueMessage(
        "Ann", "^R1^~Bob~", 100000,
        backend::make_callback([&](const backend::Response&) { next(true); }, [&](const backend::BackendError&) { next(false); })));
    ASSERT_TRUE(pump([&] { return bobs_device.drain(), step != 2; }));
    ASSERT_EQ(step, 3) << "Bob's sign-up, queue or invitation failed";

    // The menu's poll (every 6 s of game time) takes it in.
    ASSERT_TRUE(pump([this] { return shown("InviteNotificationPanel"); }, 15));
    EXPECT_EQ(pref("invited"), "R1");
    EXPECT_EQ(pref("roomhost"), "Bob");
    // It stays until answered, across a new run too.
    launch();
    EXPECT_TRUE(pump([this] { return shown("InviteNotificationPanel"); }, 1));

    click("OnInviteDeclineButtonClick");
    EXPECT_FALSE(shown("InviteNotificationPanel"));
    EXPECT_EQ(pref("invited"), "<absent>");
    std::string answer;
    ASSERT_TRUE(backend::QueueService(bob).receiveQueueMessage(
        "Bob", 5000, backend::make_callback([&](const backend::Response& r) {
            answer = r.messages.empty() ? "(none)" : r.messages.front().payload;
        }, [&](const backend::BackendError& e) { answer = "failed " + std::to_string(e.app_error_code); })));
    ASSERT_TRUE(pump([&] { return bobs_device.drain(), !answer.empty(); }));
    EXPECT_EQ(answer, "Decline");
}
