#pragma once
// The room service's events for the online scene. Room and member events go to
// the scene's RoomManagement, chat texts to the online controller's replay;
// both are looked up again at every event, so an event that arrives after the
// scene changed finds nothing and does nothing.
#include <string>

#include "platform/engine/events.h"
#include "platform/engine/game_context.h"
#include "platform/rooms/room_client.h"

namespace engine {
class Engine;
}
class FrogController_mul;
class RoomManagement;

class Listener : public rooms::RoomListener {
public:
    struct Events {
        engine::Event<> OnOpponentLeftRoom;
    };
    // Raised when the opponent leaves the room (the rematch view listens).
    static inline engine::ClassField<Events, &Events::OnOpponentLeftRoom> OnOpponentLeftRoom;

    explicit Listener(engine::Engine& engine) : engine_(engine) {}

    // Sends a game message as room chat, only while the online scene is loaded;
    // anywhere else (the other two ways of playing call it too) it does nothing.
    static void sendMsg(const std::string& text);

    // The scene's RoomManagement, looked up anew.
    RoomManagement* roommng() const;

    void on_connect_done(int result) override;
    void on_create_room_done(int result, const rooms::RoomData& room) override;
    void on_join_room_done(int result, const rooms::RoomData& room) override;
    void on_get_live_room_info_done(int result, const rooms::LiveRoomInfo& info) override;
    void on_user_joined_room(const rooms::RoomData& room, const std::string& user) override;
    void on_user_left_room(const rooms::RoomData& room, const std::string& user) override;
    void on_user_paused(const std::string& room_id, const std::string& user) override;
    void on_user_resumed(const std::string& room_id, const std::string& user) override;
    void on_chat_received(const std::string& sender, const std::string& text) override;
    void on_voucher_received(const std::string& room_id, const std::string& departed_user,
                             const std::string& voucher) override;

private:
    FrogController_mul* controller() const;
    engine::Engine& engine_;
};
