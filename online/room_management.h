#pragma once
// Brings this device and one other into a two-seat room when the online scene
// loads, agrees who owns the room and which coin value decides the colours,
// then switches the game components on; for the rest of the match it answers
// connection loss on either side and the opponent leaving.
//
// The entry route is the preference "buttonclick": "random" and
// "TournamentPlay" meet by room properties (creating a room when none
// matches), "invite" creates a private room and invites a friend,
// "InviteAccept" joins the room of an invitation.
#include <cstdint>
#include <memory>
#include <string>

#include "online/listener.h"
#include "platform/engine/component.h"
#include "platform/rooms/room_client.h"

namespace engine {
class GameObject;
class UiButton;
class UiText;
}  // namespace engine
class CanvasTexts;
class FrogController_mul;
class VictoryDecisionMaker_mul;

class RoomManagement : public engine::Component {
public:
    // --- scene references
    engine::UiText *Player1Name = nullptr, *Player2Name = nullptr;
    engine::GameObject *WaitingPanel = nullptr, *TimeOutPanel = nullptr, *Loading = nullptr,
                       *WarningPanel = nullptr, *VictoryPanel = nullptr;
    engine::UiText *Timeouttext = nullptr, *WarningText = nullptr;
    engine::GameObject* warningButton = nullptr;
    FrogController_mul* FC_Mul = nullptr;
    // The components the ready routine switches on besides the controller.
    VictoryDecisionMaker_mul* victory = nullptr;
    CanvasTexts* panels = nullptr;

    // --- matchmaking
    rooms::PropertyTable tableProperties, tablePropertiesSkillz;
    // Receive time-out of the invitation-decline poll, in milliseconds.
    std::int64_t expiryTime = 10000;

    std::unique_ptr<Listener> listen;

    void awake() override;
    void start() override;
    void update() override;
    void on_destroy() override;

    void OnTimeoutPanelButtonClick();

    // --- what the listener hands over
    void onConnectDone(int result);
    void onJoinRoomDone(int result, const rooms::RoomData& room);
    void onCreateRoomDone(int result, const rooms::RoomData& room);
    void onGetLiveRoomInfoDone(const rooms::LiveRoomInfo& info);
    void onUserJoinedRoom(const std::string& user);
    void onUserLeftRoom(const std::string& user);
    void onUserPaused(const std::string& user);
    void onUserResumed(const std::string& user);

    // --- the failure table
    void CheckInterNetConnection();
    void user1DisconnectedFromRoom();
    void user1RecconectedTheRoom();
    void user2DisconnectedFromRoom(const std::string& user);
    void user2RecconectedTheRoom(const std::string& user);
    void Player2leftRoom();

    void createRoom();
    // The owner sends the coin value it drew again (the other device asked).
    void resend_coin();
    // The invitation-decline poll, every 6 seconds while the waiting panel shows.
    void ReceivingMeassage();

    engine::Routine WaitingTimeout();
    engine::Routine player1joined();
    engine::Routine readytoplay();
    engine::Routine DropconnectionWait();

    // Whether the ready routine has switched the game on.
    bool game_started() const { return game_started_; }

private:
    std::string route() const;
    std::string local_user() const;
    void join_by_route_properties();
    // Ends the wait for a game that never started: no board, the time-out
    // panel with `text`, its button back to the menu.
    void end_wait_without_game(const std::string& text);
    void show(engine::GameObject* o, bool on);

    std::string room_id_;
    bool game_started_ = false;
    // The other member is in their seat (and, on the owner's device, the coin is drawn).
    void seat_opponent(const std::string& user);
    std::string owner_;           // the room's owner, once its details came
    std::string pending_joiner_;  // a member seen before the owner was known
    bool opponent_seated_ = false;
    int coin_ = 0;  // the coin value this device drew as the owner
};
