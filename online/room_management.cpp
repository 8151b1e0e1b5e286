/*
 * Takes a device from connecting to a started match and handles the ways the wait or the match can
 * break off. The connect result leads to a join or a new room according to the entry route, and a
 * successful join asks for the room's details, which name the owner. Once the owner is known the
 * opponent is seated: the owner draws the coin, the other device asks for it. When a seat flag and
 * readytoplay are both set, update starts the routine that enables the game components. From then
 * on game_started_ decides whether a lost connection or a departure costs the match or merely ends
 * the wait.
 */
#include "online/room_management.h"

#include <spdlog/spdlog.h>

#include "core/board.h"
#include "core/canvas_texts.h"
#include "core/game_constants.h"
#include "online/frog_controller_mul.h"
#include "online/game_messages.h"
#include "online/invitation_routes.h"
#include "online/room_service.h"
#include "online/victory_decision_maker_mul.h"
#include "platform/engine/engine.h"
#include "platform/engine/game_object.h"
#include "platform/engine/preference_store.h"
#include "platform/engine/random.h"
#include "platform/engine/ui_widgets.h"

namespace {

// Every room is two seats, and lives on 20 seconds once empty.
constexpr int kSeats = 2;
constexpr int kCleanupSeconds = 20;
// How long a dropped connection may be restored.
constexpr int kRecoverySeconds = 60;

rooms::RoomClient* client() { return online::room_service().client(); }

}  // namespace

void RoomManagement::show(engine::GameObject* o, bool on) {
    if (o) o->set_active(on);
}

// Without a stored route this is empty, and join_by_route_properties then joins nothing.
std::string RoomManagement::route() const { return engine().prefs().get_text(PrefKeys::buttonclick, ""); }

std::string RoomManagement::local_user() const { return engine().prefs().get_text(PrefKeys::Player1, "Player1"); }

void RoomManagement::awake() {
    // Made here so that start has a listener to give to the client.
    if (!listen) listen = std::make_unique<Listener>(engine());
}

void RoomManagement::start() {
    auto& prefs = engine().prefs();
    // Flags of a match that ended half-way must not start this one.
    for (auto key : {PrefKeys::readytoplay, PrefKeys::player2joined, PrefKeys::player1alreadyjoined})
        prefs.delete_key(key);

    auto& service = online::room_service();
    if (auto* client = service.client()) {
        client->initialise(service.api_key, service.secret_key);
        // Set before connect, so the connect result has somewhere to go. The client gets a bare
        // pointer, which on_destroy takes back.
        client->set_listener(listen.get());
        const std::string user = local_user();
        client->connect(user, service.session_token ? service.session_token(user) : std::string());
        client->set_recovery_allowance(kRecoverySeconds);
    }
    // Runs whichever route was taken; the method itself does nothing unless the waiting panel
    // shows.
    invoke_repeating("ReceivingMeassage", 1, 6, [this] { ReceivingMeassage(); });
    // Drops the previous opponent's name, so update shows the plain "Player2" until seat_opponent
    // stores a new one.
    prefs.delete_key(PrefKeys::Player2);
    start_routine("WaitingTimeout", WaitingTimeout());
    show(Loading, true);
    if (!service.existing_client()) {
        spdlog::error("rooms: no room client in this game; online play is off");
        CheckInterNetConnection();
    }
}

void RoomManagement::on_destroy() {
    // This component owns the listener, so the client must let go of it before it is destroyed.
    if (auto* c = online::room_service().existing_client(); c && listen) c->set_listener(nullptr);
}

void RoomManagement::update() {
    auto& prefs = engine().prefs();
    if (Player1Name) Player1Name->text = prefs.get_text(PrefKeys::Player1, "Player1");
    if (Player2Name) Player2Name->text = prefs.get_text(PrefKeys::Player2, "Player2");
    // Either flag pair starts the ready routine once, and is used up by it.
    for (auto joined : {PrefKeys::player2joined, PrefKeys::player1alreadyjoined}) {
        // Seating and the coin can come in either order. The owner sets player2joined at once and
        // gets readytoplay with the echo of its coin; the other device may have readytoplay first
        // and its joined flag three seconds after seating. Whichever comes second starts the
        // routine.
        if (prefs.get_int(joined, 0) == 1 && prefs.get_int(PrefKeys::readytoplay, 0) == 1) {
            start_routine("readytoplay", readytoplay());
            prefs.set_int(joined, 0);
            prefs.set_int(PrefKeys::readytoplay, 0);
        }
    }
    // The presence of the key is the signal, whatever its value; deleting it below makes the panel
    // appear once for each decline.
    if (prefs.has_key(PrefKeys::userdeclineinvite)) {
        show(TimeOutPanel, true);
        show(Loading, false);
        if (Timeouttext) Timeouttext->text = prefs.get_text(PrefKeys::usernameforinvite, "") + " declined the invite";
        prefs.delete_key(PrefKeys::userdeclineinvite);
    }
}

// --- connecting and the entry routes -------------------------------------------------

void RoomManagement::onConnectDone(int result) {
    spdlog::debug("rooms: connect of {} gave {}", local_user(), result);
    // Result 9 opens the warning and starts the 60-second wait, and 8 closes the warning and stops
    // it. Other results except 0 show the connection text.
    if (result == 0) {
        join_by_route_properties();
    } else if (result == 9) {
        user1DisconnectedFromRoom();
    } else if (result == 8) {
        user1RecconectedTheRoom();
    } else {
        CheckInterNetConnection();
    }
}

void RoomManagement::join_by_route_properties() {
    auto* c = client();
    if (!c) return;
    auto& prefs = engine().prefs();
    const std::string r = route();
    if (r == Routes::Random) {
        // createRoom gives a new room this same table, so a room made after a failed search
        // matches the next player's search.
        tableProperties["IsPrivateRoom"] = "false";
        tableProperties["IsRoomFull"] = "false";
        c->join_room_with_properties(tableProperties);
    } else if (r == Routes::Invite) {
        createRoom();
    } else if (r == Routes::InviteAccept) {
        c->join_room(prefs.get_text(PrefKeys::invited, ""));
        // The room id serves for one join; removing it keeps a later accept from going to an old
        // room.
        prefs.delete_key(PrefKeys::invited);
    } else if (r == Routes::TournamentPlay) {
        tablePropertiesSkillz["SkillzMatchId"] = prefs.get_text(PrefKeys::SkillzMatchId, "");
        c->join_room_with_properties(tablePropertiesSkillz);
    } else {
        spdlog::warn("rooms: no entry route \"{}\"; nothing joined", r);
    }
}

void RoomManagement::createRoom() {
    auto* c = client();
    if (!c) return;
    const std::string user = local_user();
    const std::string r = route();
    // Stays empty on the invitation route, so that room is made without matchmaking properties.
    std::optional<rooms::PropertyTable> properties;
    if (r == Routes::Random) properties = tableProperties;
    else if (r == Routes::TournamentPlay) properties = tablePropertiesSkillz;
    c->create_room(user + "room", user, kSeats, properties, kCleanupSeconds);
}

void RoomManagement::onJoinRoomDone(int result, const rooms::RoomData& room) {
    spdlog::debug("rooms: join of {} gave {} ({})", local_user(), result, room.id);
    auto* c = client();
    if (!c) return;
    if (result == 0) {
        room_id_ = room.id;
        // Subscribing comes before the query, so a player who arrives after the details were
        // gathered is still announced by an event.
        c->subscribe_room(room.id);
        c->get_live_room_info(room.id);
        return;
    }
    const std::string r = route();
    // Finding no room on the two matchmaking routes means making one, which onCreateRoomDone then
    // joins. On the invitation routes nothing more is tried and WaitingTimeout ends the wait.
    if (r == Routes::Random || r == Routes::TournamentPlay) createRoom();
}

void RoomManagement::onCreateRoomDone(int result, const rooms::RoomData& room) {
    spdlog::debug("rooms: room of {} made: {} ({})", local_user(), result, room.id);
    auto* c = client();
    if (!c || result != 0) return;
    const std::string r = route();
    if (r == Routes::Random) {
        // Making a room does not seat its maker, so a join follows. It goes by properties and not
        // by this room's id, so it may lead to another player's room; the owner is therefore taken
        // from the room's details.
        c->join_room_with_properties(tableProperties);
    } else if (r == Routes::TournamentPlay) {
        c->join_room_with_properties(tablePropertiesSkillz);
    } else if (r == Routes::Invite) {
        // The local player asks to join before the invitation goes out to the friend.
        c->join_room(room.id);
        online::InvitationRoutes::current().SendInvitation(room.id);
    }
}

// --- seating -------------------------------------------------------------------------

void RoomManagement::onGetLiveRoomInfoDone(const rooms::LiveRoomInfo& info) {
    const std::string me = local_user();
    // Must be set before seat_opponent runs, which compares it with the local name to decide who
    // draws the coin.
    owner_ = info.owner;
    spdlog::debug("rooms: {} sees the room of {} with {} members", me, info.owner, info.users.size());
    engine().prefs().set_text(PrefKeys::OwnerofRoom, info.owner);
    // Seats follow the room's owner, not the order of joining: the player who
    // made a room joins it only after creating it, so either may be in first,
    // and a member who came before our subscription is seen only here.
    for (const auto& u : info.users)
        if (u != me) pending_joiner_ = u;
    // The name may come from the list above or from a join event that arrived before the owner was
    // known. If it is empty, the next join event seats the opponent directly.
    if (!pending_joiner_.empty()) seat_opponent(pending_joiner_);
}

void RoomManagement::onUserJoinedRoom(const std::string& user) {
    spdlog::debug("rooms: {} sees {} join", local_user(), user);
    if (user == local_user()) return;
    // Until the room's owner is known, the arrival waits for the room's details.
    if (owner_.empty()) pending_joiner_ = user;
    else seat_opponent(user);
}

void RoomManagement::seat_opponent(const std::string& user) {
    // The same player can appear in both the room's details and a join event; without this test
    // the owner would draw a second coin, perhaps a different one.
    if (opponent_seated_) return;
    opponent_seated_ = true;
    auto& prefs = engine().prefs();
    prefs.set_text(PrefKeys::Player2, user);
    if (owner_ != local_user()) {
        // We joined the owner's room: the owner draws the coin. We listen to the
        // room now; a coin sent before that would be lost, so ask for it.
        start_routine("player1joined", player1joined());
        Listener::sendMsg(online::coin_request_message());
        return;
    }
    // Searches on the random route ask for "IsRoomFull" "false", so this change takes the room out
    // of their reach.
    if (auto* c = client(); c && !room_id_.empty())
        c->update_room_properties(room_id_, {{"IsPrivateRoom", "false"}, {"IsRoomFull", "true"}});
    prefs.set_int(PrefKeys::player2joined, 1);
    // The upper bound is exclusive, so the draw is 1 or 2. It is kept in coin_ so that resend_coin
    // repeats the value instead of drawing again.
    coin_ = engine().random().range_int(1, 3);
    Listener::sendMsg(online::coin_toss_message(coin_));
}

void RoomManagement::resend_coin() {
    // A zero coin_ means this device has drawn none, so a device that is not the owner stays
    // silent. Once the match has started, requests go unanswered.
    if (coin_ != 0 && !game_started_) Listener::sendMsg(online::coin_toss_message(coin_));
}

engine::Routine RoomManagement::player1joined() {
    co_await engine::WaitForSeconds{3};
    engine().prefs().set_int(PrefKeys::player1alreadyjoined, 1);
}

engine::Routine RoomManagement::WaitingTimeout() {
    // readytoplay or end_wait_without_game stops this routine; otherwise the wait is given up
    // after a minute.
    co_await engine::WaitForSeconds{60};
    show(TimeOutPanel, true);
    if (Timeouttext) Timeouttext->text = "No Opponent Found";
    show(Loading, false);
    // Nobody waits here any more, and this game will not start even if someone
    // comes. The room is closed to matchmaking and left: a player who looks for
    // a game later is not seated against this device, to play alone and then
    // be told this player left (with a loss written into this player's record).
    if (auto* c = client()) {
        // The id is empty when no join succeeded; there is then no room to close, but the
        // connection is still dropped.
        if (!room_id_.empty()) c->update_room_properties(room_id_, {{"IsPrivateRoom", "false"}, {"IsRoomFull", "true"}});
        c->disconnect();
    }
}

engine::Routine RoomManagement::readytoplay() {
    show(Loading, false);
    // Stopped before the pause below, or a wait of 58 seconds would time out during those three
    // seconds and disconnect a match about to begin.
    stop_routine("WaitingTimeout");
    co_await engine::WaitForSeconds{3};
    // end_wait_without_game stops this routine outright, but a declined invitation or a connection
    // failure just shows the panel, so a panel that appeared during the pause has to be noticed
    // here.
    if (TimeOutPanel && TimeOutPanel->active_in_hierarchy()) co_return;
    show(WaitingPanel, false);
    // From here on a departure or an expired recovery is scored as a loss instead of ending the
    // wait.
    game_started_ = true;
    if (FC_Mul) FC_Mul->set_enabled(true);
    if (victory) victory->set_enabled(true);
    if (panels) panels->set_enabled(true);
}

void RoomManagement::OnTimeoutPanelButtonClick() {
    if (auto* c = client()) c->disconnect();
    engine().load_scene_async(SceneNames::PlayingMode);
    show(Loading, true);
}

void RoomManagement::ReceivingMeassage() {
    if (WaitingPanel && WaitingPanel->active_in_hierarchy()) online::InvitationRoutes::current().ReceivingMeassage(expiryTime);
}

// --- the failure table ------------------------------------------------------------------

void RoomManagement::end_wait_without_game(const std::string& text) {
    // All three routines are stopped first, so none can start the game behind the panel or replace
    // its text later.
    stop_routine("WaitingTimeout");
    stop_routine("readytoplay");
    stop_routine("DropconnectionWait");
    show(WarningPanel, false);
    show(Loading, false);
    show(TimeOutPanel, true);
    if (Timeouttext) Timeouttext->text = text;
}

void RoomManagement::CheckInterNetConnection() {
    show(TimeOutPanel, true);
    if (Timeouttext) Timeouttext->text = "Please Check Your Internet Connection";
    show(Loading, false);
}

void RoomManagement::user1DisconnectedFromRoom() {
    show(WarningPanel, true);
    if (WarningText) WarningText->text = " You are Disconnected";
    show(warningButton, false);
    if (auto* c = client()) c->recover_connection();
    // A repeated disconnect result restarts the full 60 seconds instead of leaving an older wait
    // to run out early.
    stop_routine("DropconnectionWait");
    start_routine("DropconnectionWait", DropconnectionWait());
}

void RoomManagement::user1RecconectedTheRoom() {
    if (WarningText) WarningText->text = " You are Connected";
    show(warningButton, true);
    show(WarningPanel, false);
    // Without this the wait would run to its end and score a loss although the connection is back.
    stop_routine("DropconnectionWait");
}

engine::Routine RoomManagement::DropconnectionWait() {
    // As long as the recovery allowance given to the client in start; the two should change
    // together.
    co_await engine::WaitForSeconds{60};
    if (!game_started_) {
        // Nothing to lose yet: the match never began.
        end_wait_without_game("Please Check Your Internet Connection");
        co_return;
    }
    // The local player loses: their colour leaves the island.
    const bool local_orange = VictoryDecisionMaker_mul::player1.get() == board::tags::orange;
    // With the local player orange this gives orange 0 and green 1, a win for the opponent. Both
    // counts are in place before startgame is raised.
    VictoryDecisionMaker_mul::orange_inside_island = local_orange ? 0 : 1;
    VictoryDecisionMaker_mul::green_inside_island = local_orange ? 1 : 0;
    if (victory) victory->startgame = true;
}

void RoomManagement::onUserPaused(const std::string& user) {
    if (user == local_user()) return;
    show(WarningPanel, true);
    if (WarningText) WarningText->text = engine().prefs().get_text(PrefKeys::Player2, "Player2") + " lost the connection";
    show(warningButton, false);
}

void RoomManagement::onUserResumed(const std::string& user) {
    if (user == local_user()) return;
    if (WarningText) WarningText->text = user + " Connect the room";
    show(warningButton, true);
    show(WarningPanel, false);
    // Gives the returning device the current frog positions; before the start there is no match to
    // bring up to date.
    if (FC_Mul && game_started_) FC_Mul->SendFrogsPositions();
}

void RoomManagement::onUserLeftRoom(const std::string& user) {
    if (user == local_user()) return;
    // Raised ahead of Player2leftRoom, which returns early once the victory panel shows, so the
    // rematch view also hears of a departure after the match.
    Listener::OnOpponentLeftRoom.raise();
    Player2leftRoom();
}

void RoomManagement::Player2leftRoom() {
    show(WarningPanel, false);
    // The result already stands, so leaving now must not change it.
    if (VictoryPanel && VictoryPanel->active_in_hierarchy()) return;
    if (!game_started_) {
        end_wait_without_game(engine().prefs().get_text(PrefKeys::Player2, "Player2") + " left the room");
        return;
    }
    const bool local_orange = VictoryDecisionMaker_mul::player1.get() == board::tags::orange;
    // The reverse of DropconnectionWait: with the local player orange, orange gets 1 and green 0,
    // so the player who stayed wins.
    VictoryDecisionMaker_mul::orange_inside_island = local_orange ? 1 : 0;
    VictoryDecisionMaker_mul::green_inside_island = local_orange ? 0 : 1;
    if (victory) {
        victory->startgame = true;
        victory->onPlayer2Lefft();
    }
}
