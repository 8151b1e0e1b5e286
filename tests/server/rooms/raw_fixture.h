#pragma once
// A room service on loopback driven by bare WebSocket clients, for tests that
// send what the game's client never would.
#include "raw_ws_client.h"
#include "room_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace rooms::test {

using json = nlohmann::json;

// Reads frames until one with event `ev` arrives (others, and frames that are not
// JSON objects, are skipped). Null when the connection closed first.
inline json await_event(RawWsClient& c, std::string_view ev, int max_frames = 50,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
    for (int i = 0; i < max_frames; ++i) {
        auto frame = c.read(timeout);
        if (!frame) return json();
        json j = json::parse(*frame, nullptr, false);
        if (j.is_object() && j.value("ev", "") == ev) return j;
    }
    return json();
}

inline json call(RawWsClient& c, const json& frame, std::string_view ev) {
    EXPECT_TRUE(c.send_text(frame.dump()));
    return await_event(c, ev);
}

class RawRoomTest : public ::testing::Test {
protected:
    void SetUp() override { start(test_config()); }
    void start(RoomServerConfig config) {
        server_.reset();
        server_ = std::make_unique<RoomServer>(std::move(config));
        port_ = server_->start();
    }
    std::unique_ptr<RawWsClient> raw(int receive_buffer = 0) {
        return std::make_unique<RawWsClient>("127.0.0.1", port_, receive_buffer);
    }
    std::unique_ptr<RawWsClient> signed_in(const std::string& user, int receive_buffer = 0, int recovery = 0) {
        auto c = raw(receive_buffer);
        json frame{{"op", "connect"}, {"user", user}, {"token", token_for(user)}};
        if (recovery > 0) frame["recovery"] = recovery;
        json done = call(*c, frame, "connect_done");
        EXPECT_EQ(done.value("result", -1), 0) << done.dump();
        return c;
    }
    // Seats `a` (owner) and `b` in a new room; `subscribe_b` decides whether b hears it.
    std::string seat(RawWsClient& a, RawWsClient& b, const std::string& owner, bool subscribe_b = true) {
        json created = call(a, {{"op", "create_room"}, {"name", "r"}, {"owner", owner}, {"max_users", 2},
                                {"properties", nullptr}, {"cleanup", 20}},
                            "create_room_done");
        const std::string id = created["room"]["id"];
        EXPECT_EQ(call(a, {{"op", "join_room"}, {"room", id}}, "join_room_done").value("result", -1), 0);
        EXPECT_EQ(call(b, {{"op", "join_room"}, {"room", id}}, "join_room_done").value("result", -1), 0);
        EXPECT_EQ(call(a, {{"op", "subscribe"}, {"room", id}}, "subscribe_done").value("result", -1), 0);
        if (subscribe_b) {
            EXPECT_EQ(call(b, {{"op", "subscribe"}, {"room", id}}, "subscribe_done").value("result", -1), 0);
        }
        return id;
    }

    std::unique_ptr<RoomServer> server_;
    std::uint16_t port_ = 0;
};

}  // namespace rooms::test
