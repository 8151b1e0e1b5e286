#pragma once
// The two record documents every account owns in the backend database
// "player": the versus-people record (search key "name", with "lifes") and the
// versus-computer record (search key "nameAI"). Where they live, what a new one
// holds and how a reader takes their values, written once for every reader and
// writer (sign-up, social login, lives, the profile panels, result recording).
#include <string>
#include <string_view>

namespace engine {
class PreferenceStore;
}

namespace records {

inline constexpr std::string_view database = "player";
inline constexpr std::string_view people_key = "name";
inline constexpr std::string_view computer_key = "nameAI";

// Lives a new account starts with.
inline constexpr int password_account_lifes = 10;
inline constexpr int social_account_lifes = 20;

// The documents a new account gets, keys in the order they are created.
std::string new_versus_people_record(std::string_view player_name, int lifes);
std::string new_versus_computer_record(std::string_view player_name);

// A record value as an integer: an absent key, a value that is not a number, or
// a text that is not a JSON object all read as 0.
long long record_int(std::string_view document_json, std::string_view key);

// --- the local slots (1 or 2) and whether their player signed in through the
// social network. Each slot has its own flag, "FacebookClickPlayer1" or
// "FacebookClickPlayer2": 1 while that slot's current player came in through
// the social network, absent (reads 0) otherwise. A social login of slot N sets
// N's flag and keeps its id under "Facebookuserid<N>"; a password login of slot
// N deletes N's flag. The other slot's flag is never touched, so a mixed pair
// (one social, one password) keeps both answers right.
bool slot_is_social(const engine::PreferenceStore& prefs, int slot);
void note_password_login(engine::PreferenceStore& prefs, int slot);
void note_social_login(engine::PreferenceStore& prefs, int slot, std::string_view social_user_id);

// The slot's player name ("Player1"/"Player2", default the key's own name).
std::string slot_player_name(const engine::PreferenceStore& prefs, int slot);
// The slot's record collection: the player name, followed by the social user
// id when the slot's player signed in through the social network.
std::string slot_collection(const engine::PreferenceStore& prefs, int slot);
// The collection of a social-network account: first name immediately followed by the id.
std::string social_collection(std::string_view first_name, std::string_view social_user_id);

}  // namespace records
