/*
 * Pins how an Event behaves when it is raised, and above all what happens when its own handlers
 * change the subscriber list meanwhile. The handlers append to a local vector, so one comparison
 * checks both who ran and in what order. A handler added during a raise waits for the next raise,
 * while one removed or cleared before its turn is skipped even in the raise under way.
 * Unsubscribing needs the id that subscribe returned, so the tests keep ids just for the handlers
 * they remove.
 */
#include "platform/engine/events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using engine::Event;
using engine::SubscriptionId;

TEST(Event, RaisingCallsEverySubscriberInOrderAndNothingWithoutSubscribers) {
    Event<std::string> on_turn_timer_end;
    on_turn_timer_end.raise("nobody listens");  // must simply do nothing

    std::vector<std::string> calls;
    const SubscriptionId first = on_turn_timer_end.subscribe([&](std::string s) { calls.push_back("a:" + s); });
    on_turn_timer_end.subscribe([&](std::string s) { calls.push_back("b:" + s); });
    EXPECT_EQ(on_turn_timer_end.subscriber_count(), 2u);
    on_turn_timer_end.raise("Player1");
    on_turn_timer_end.unsubscribe(first);
    on_turn_timer_end.unsubscribe(first);  // twice is harmless
    on_turn_timer_end.raise("Player2");
    EXPECT_EQ(calls, (std::vector<std::string>{"a:Player1", "b:Player1", "b:Player2"}));

    Event<> highlight;
    int count = 0;
    highlight.subscribe([&] { ++count; });
    highlight.raise();
    EXPECT_EQ(count, 1);
}

TEST(Event, HandlersMaySubscribeAndUnsubscribeDuringARaise) {
    Event<> event;
    std::vector<std::string> calls;
    SubscriptionId self = 0;
    SubscriptionId victim = 0;
    // The handler reads self when it runs, not when it is subscribed, so it must capture by
    // reference: the id is assigned only after subscribe returns.
    self = event.subscribe([&] {
        calls.push_back("self");
        event.unsubscribe(self);  // removes the handler that is running
    });
    event.subscribe([&] {
        calls.push_back("killer");
        event.unsubscribe(victim);
        event.subscribe([&] { calls.push_back("newcomer"); });
    });
    victim = event.subscribe([&] { calls.push_back("victim"); });

    event.raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "killer"})) << "removed: not called; added: not yet";
    calls.clear();
    event.raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"killer", "newcomer"}));
    EXPECT_EQ(event.subscriber_count(), 3u);  // killer, and one newcomer per raise
}

TEST(Event, ARaiseInsideARaiseAndAClearDuringOneLeaveTheListWhole) {
    Event<int> event;
    std::vector<std::string> calls;
    SubscriptionId second = 0;
    event.subscribe([&](int depth) {
        calls.push_back("first " + std::to_string(depth));
        if (depth == 0) {
            event.raise(1);  // nested: the same handlers, in order
            // The nested raise has already reached the second handler with 1, but the outer raise
            // has not, so "second 1" is logged and "second 0" never is.
            event.unsubscribe(second);
        }
    });
    second = event.subscribe([&](int depth) { calls.push_back("second " + std::to_string(depth)); });
    event.raise(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 0", "first 1", "second 1"}));
    EXPECT_EQ(event.subscriber_count(), 1u);

    calls.clear();
    event.subscribe([&](int) {
        calls.push_back("clearer");
        event.clear();
    });
    event.subscribe([&](int) { calls.push_back("after the clear"); });
    event.raise(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"first 5", "clearer"}));
    EXPECT_EQ(event.subscriber_count(), 0u);
    event.raise(6);
    EXPECT_EQ(calls.size(), 2u);
}

}  // namespace
