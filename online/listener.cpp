/*
 * Carries room service events to the components on the online scene's camera, and local game
 * messages out to the room as chat. Components are found through on_camera, which gives null
 * outside the online scene, so handlers test the result before using it. A chat text takes the
 * longest path: its sender is compared with the local name, read_chat extracts the actions and the
 * controller replays them one by one. A coin value goes into the preferences, where readytoplay is
 * half of the flag pair that RoomManagement::update waits for.
 */
#include "online/listener.h"


#include "core/game_constants.h"
#include "online/frog_controller_mul.h"
#include "online/game_messages.h"
#include "online/room_management.h"
#include "online/room_service.h"
#include "online/victory_decision_maker_mul.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/scene.h"

namespace {

template <class T>
T* on_camera(engine::Engine& e) {
    if (!e.has_scene_loaded() || e.scene_name() != SceneNames::Online) return nullptr;
    auto* o = e.scene().find("Main Camera");
    return o ? o->get_component<T>() : nullptr;
}

}  // namespace

void Listener::sendMsg(const std::string& text) {
    // Being static, this has no engine_ to use and must find the active engine itself.
    if (!engine::Engine::has_active()) return;
    auto& e = engine::Engine::active();
    if (!e.has_scene_loaded() || e.scene_name() != SceneNames::Online) return;
    auto* c = online::room_service().client();
    if (!c) return;
    c->send_chat(text);
    // Counterpart of own_message_relayed, which on_chat_received calls when the room echoes the
    // text back.
    if (auto* fc = on_camera<FrogController_mul>(e)) fc->own_message_sent();
}

RoomManagement* Listener::roommng() const { return on_camera<RoomManagement>(engine_); }
FrogController_mul* Listener::controller() const { return on_camera<FrogController_mul>(engine_); }

void Listener::on_connect_done(int result) {
    if (auto* r = roommng()) r->onConnectDone(result);
}
void Listener::on_create_room_done(int result, const rooms::RoomData& room) {
    if (auto* r = roommng()) r->onCreateRoomDone(result, room);
}
void Listener::on_join_room_done(int result, const rooms::RoomData& room) {
    if (auto* r = roommng()) r->onJoinRoomDone(result, room);
}
void Listener::on_get_live_room_info_done(int result, const rooms::LiveRoomInfo& info) {
    // A failed query stops here because onGetLiveRoomInfoDone takes no result code; the connect,
    // create and join results are passed on, failures included.
    if (result != 0) return;
    if (auto* r = roommng()) r->onGetLiveRoomInfoDone(info);
}
void Listener::on_user_joined_room(const rooms::RoomData&, const std::string& user) {
    if (auto* r = roommng()) r->onUserJoinedRoom(user);
}
void Listener::on_user_left_room(const rooms::RoomData&, const std::string& user) {
    if (auto* r = roommng()) r->onUserLeftRoom(user);
}
void Listener::on_user_paused(const std::string&, const std::string& user) {
    if (auto* r = roommng()) r->onUserPaused(user);
}
void Listener::on_user_resumed(const std::string&, const std::string& user) {
    if (auto* r = roommng()) r->onUserResumed(user);
}

void Listener::on_voucher_received(const std::string&, const std::string& departed_user, const std::string& voucher) {
    auto* r = roommng();
    if (r && r->victory) r->victory->departure_voucher(departed_user, voucher);
}

void Listener::on_chat_received(const std::string& sender, const std::string& text) {
    auto& prefs = engine_.prefs();
    // The fallback name must match the one in RoomManagement::local_user, or a device without a
    // stored name would take its own echo for the opponent's text.
    const bool from_opponent = sender != prefs.get_text(PrefKeys::Player1, "Player1");
    if (!from_opponent)
        if (auto* fc = controller()) fc->own_message_relayed();
    const auto chat = online::read_chat(text, from_opponent);
    if (!chat) return;  // not a game message: nothing to do, nothing harmed
    if (chat->coin_requested)
        if (auto* r = roommng()) r->resend_coin();
    for (const auto& action : chat->actions) {
        // Each action finds the controller anew: an earlier one may have changed the scene.
        FrogController_mul* fc = controller();
        if (!fc) break;
        fc->receive(action);
    }
    // Reached for own echoes too, and after the replay, so the controller is looked up once more.
    if (auto* fc = controller()) fc->DataSentCancelSynchronization();
    if (chat->coin_toss) {
        // The owner passes here as well: its readytoplay is set when its coin text comes back, not
        // when it is sent.
        prefs.set_int(PrefKeys::readytoplay, 1);
        prefs.set_int(PrefKeys::cointossval, *chat->coin_toss);
    }
}
