#pragma once
// Names that tie the scenes together: scene names, mode and route identifiers,
// every preference key, and the class-level fields that outlive a scene load.
// Every component reads and writes these names from here, never spelled anew.
#include <string>
#include <string_view>

#include "platform/engine/game_context.h"

// --- scene names (compared with the loaded scene's name where behaviour differs)
namespace SceneNames {
inline constexpr std::string_view PlayingMode = "_PlayingMode";
inline constexpr std::string_view SameDevice = "_PaP_same_device_Gameplay";
inline constexpr std::string_view VersusComputer = "_PaAI_same_device_Gameplay";
inline constexpr std::string_view Online = "_PaP_Diffrent_device_Gameplay";
}  // namespace SceneNames

// --- modes (PlayModeSelection.modename) and routes into the online scene ("buttonclick")
namespace ModeNames {
inline constexpr std::string_view SameDevice = "papsd";
inline constexpr std::string_view VersusComputer = "paaisd";
}  // namespace ModeNames

namespace Routes {
inline constexpr std::string_view Random = "random";
inline constexpr std::string_view Invite = "invite";
inline constexpr std::string_view InviteAccept = "InviteAccept";
inline constexpr std::string_view TournamentPlay = "TournamentPlay";
}  // namespace Routes

// --- preference keys
namespace PrefKeys {
inline constexpr std::string_view Player1 = "Player1";
inline constexpr std::string_view Player2 = "Player2";
inline constexpr std::string_view SoundVal = "SoundVal";
inline constexpr std::string_view ToggleVal = "ToggleVal";
inline constexpr std::string_view LastLoginPanelName = "LastLoginPanelName";
inline constexpr std::string_view loadlastgame = "loadlastgame";
inline constexpr std::string_view FacebookClickPlayer1 = "FacebookClickPlayer1";
inline constexpr std::string_view FacebookClickPlayer2 = "FacebookClickPlayer2";
inline constexpr std::string_view Facebookuserid1 = "Facebookuserid1";
inline constexpr std::string_view Facebookuserid2 = "Facebookuserid2";
inline constexpr std::string_view RegforPush = "RegforPush";
inline constexpr std::string_view RequestToPost = "RequestToPost";
inline constexpr std::string_view Computer = "Computer";
inline constexpr std::string_view buttonclick = "buttonclick";
inline constexpr std::string_view OwnerofRoom = "OwnerofRoom";
inline constexpr std::string_view cointossval = "cointossval";
inline constexpr std::string_view readytoplay = "readytoplay";
inline constexpr std::string_view player2joined = "player2joined";
inline constexpr std::string_view player1alreadyjoined = "player1alreadyjoined";
inline constexpr std::string_view invited = "invited";
inline constexpr std::string_view roomhost = "roomhost";
inline constexpr std::string_view usernameforinvite = "usernameforinvite";
inline constexpr std::string_view userdeclineinvite = "userdeclineinvite";
inline constexpr std::string_view SkillzMatchId = "SkillzMatchId";
inline constexpr std::string_view lifesleft = "lifesleft";
inline constexpr std::string_view lifesleftdocid = "lifesleftdocid";
inline constexpr std::string_view lifesleftp2 = "lifesleftp2";

// Suffixes of the per-account keys built from player 1's name.
inline constexpr std::string_view gamecompleteSuffix = "gamecomplete";
inline constexpr std::string_view gamecompleteAISuffix = "gamecompleteAI";
inline std::string gamecomplete(std::string_view player1_name) {
    return std::string(player1_name) + std::string(gamecompleteSuffix);
}
inline std::string gamecompleteAI(std::string_view player1_name) {
    return std::string(player1_name) + std::string(gamecompleteAISuffix);
}

// Values stored under some keys.
inline constexpr int loadlastgame_continue = 1;  // player 2 signed in for the next game
inline constexpr int loadlastgame_fresh = 2;     // start a fresh same-device game
}  // namespace PrefKeys

// --- class-level fields that cross scenes. The menu and login components of
// their subsystems inherit these holders, so `Login::isSaveLoadYes` and
// `PlayModeSelection::isAutoSave` name the very same fields. Their values live
// in the game's context (one per engine), from the engine's start to its end.
namespace accounts {

struct LoginClassFields {
    struct Values {
        bool isSaveLoadYes = false;
    };
    template <auto Member>
    using Field = engine::ClassField<Values, Member>;

    // The next gameplay scene resumes the saved game.
    static inline Field<&Values::isSaveLoadYes> isSaveLoadYes;
};

}  // namespace accounts

namespace menu {

struct PlayModeSelectionClassFields {
    struct Values {
        bool isAutoSave = true;
        std::string modename;
        std::string filestream;
        bool isDataloaded = false;
        int SplashScreenInt = 1;
        bool IsPlayingSkillzMatch = false;
    };
    template <auto Member>
    using Field = engine::ClassField<Values, Member>;

    // Save after every pointer release, capture and quit; the menu sets it at every start.
    static inline Field<&Values::isAutoSave> isAutoSave;
    static inline Field<&Values::modename> modename;
    static inline Field<&Values::filestream> filestream;
    static inline Field<&Values::isDataloaded> isDataloaded;
    static inline Field<&Values::SplashScreenInt> SplashScreenInt;
    static inline Field<&Values::IsPlayingSkillzMatch> IsPlayingSkillzMatch;
};

}  // namespace menu

namespace engine {
class Engine;
}
namespace gameplay {
// Registers the cross-scene fields with the engine's state dump (idempotent).
void register_cross_scene_fields(engine::Engine& engine);
}  // namespace gameplay
