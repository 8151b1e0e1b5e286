#pragma once
// The texts two devices exchange as room chat during an online match, and what
// a received text asks the receiver to do.
//
// Every local action that changes the board is sent as one small JSON object of
// texts; the other device replays it through the same move code. The texts are
// written exactly as older copies of the game write them (odd blanks included,
// and a slide's last member whose key is the move counter), because both
// devices must understand each other whatever version each runs. Coordinates
// are world positions in the shortest decimal form with a point.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "online/chat_fields.h"
#include "platform/engine/math.h"

namespace online {

using engine::Vec3;

// ---- Building: one function a message --------------------------------------

// The room owner, once both players are in the room: 1 or 2.
std::string coin_toss_message(int coin);
// The player to move tapped one of their own frogs.
std::string frog_selected_message(Vec3 frog, std::string_view colour_tag);
// A pad added to the jump path.
std::string lilypad_picked_message(Vec3 pad);
// A one-cell slide starts; `move` is the counter already advanced for it.
std::string slide_started_message(Vec3 frog, std::string_view direction, int move);
// The very first move of the match chose its direction.
std::string first_move_message(std::string_view direction);
// A jump button was pressed with a path chosen.
std::string jump_pressed_message();
// A device finished running a jump (its own or a replayed one).
std::string jump_ended_message(int move);
// Position broadcast: one message per orange frog, then one per green frog.
std::string orange_frog_position_message(Vec3 frog, int move, int pose);
std::string green_frog_position_message(Vec3 frog, int pose);
// Asks the other device for a position broadcast: sent when a replayed action
// does not fit this device's board (the boards have drifted apart). Older
// copies ignore the unknown key and repair by their fallback timer instead.
std::string positions_request_message();
// Asks the room's owner for the coin value again: sent by the other device once
// it is seated and listening, because the owner may have drawn the coin before
// that device's subscription to the room took effect.
std::string coin_request_message();

// ---- Reading: what a received text asks for --------------------------------

struct OpponentSelectedFrog {  // SelectedObjectGlow
    Vec3 position;
    std::string colour_tag;
};
struct OpponentPickedPad {  // SelectedLilypadGlow
    Vec3 position;
};
struct OpponentSlide {  // SelectedObjectMovement
    Vec3 position;
    std::string direction;
};
struct OpponentJumpPress {  // EnemyJumpButtonPressed: only "true" runs a jump
    std::string value;
};
struct OpponentFirstMove {  // firstmoveval
    std::string direction;
};
struct OrangeFrogPlaced {  // OrangeReceivingFrogsPositions
    Vec3 position;
    int pose = 0;
    int move = 0;
};
struct GreenFrogPlaced {  // GreenReceivingFrogsPositions
    Vec3 position;
    int pose = 0;
};

struct OpponentAsksForPositions {};  // answered with a position broadcast

using OpponentAction = std::variant<OpponentSelectedFrog, OpponentPickedPad, OpponentSlide,
                                    OpponentJumpPress, OpponentFirstMove, GreenFrogPlaced,
                                    OrangeFrogPlaced, OpponentAsksForPositions>;

struct ReceivedChat {
    // The opponent asks the owner for the coin value again (for any device to
    // check: only the owner answers).
    bool coin_requested = false;
    // The opponent's actions in the order the receiver runs them; empty for the
    // local user's own echo. One text may ask for several.
    std::vector<OpponentAction> actions;
    // The coin value, for any sender: the receiver sets "readytoplay" and
    // "cointossval" from it.
    std::optional<int> coin_toss;
};

// Nothing for a text that is not one JSON object. Every readable text, the
// sender's own echo included, also cancels a pending re-synchronisation; that
// is the caller's to do once this returns a value.
std::optional<ReceivedChat> read_chat(std::string_view text, bool from_opponent);

}  // namespace online
