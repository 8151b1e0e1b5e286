/*
 * Builds the two JSON documents of a new account, reads integers back out of such documents, and
 * works out which collection holds a local slot's records. The slot functions share state only
 * through the preference store: a login note sets or deletes the slot's flag, and slot_collection
 * later reads that flag to decide whether the social id belongs in the name.
 */
#include "accounts/player_records.h"

#include <nlohmann/json.hpp>

#include "core/game_constants.h"
#include "platform/engine/preference_store.h"

namespace records {

namespace {
// nlohmann's ordered_json keeps the keys in the order they were added.
nlohmann::ordered_json counters(nlohmann::ordered_json doc) {
    // New keys go after those already in doc, so the caller adds its search key first to keep it
    // at the front.
    doc["gameswon"] = 0;
    doc["gameslost"] = 0;
    doc["gamescompleted"] = 0;
    // 100: the player has not won yet ("First Game" in the profile panel).
    doc["leastmoves"] = 100;
    doc["frogbadges"] = 0;
    doc["frogstars"] = 0;
    return doc;
}

// Slot 1 is tested for; every other value selects player 2's key, here as in id_key and
// slot_player_name.
std::string_view flag_key(int slot) {
    return slot == 1 ? PrefKeys::FacebookClickPlayer1 : PrefKeys::FacebookClickPlayer2;
}
std::string_view id_key(int slot) { return slot == 1 ? PrefKeys::Facebookuserid1 : PrefKeys::Facebookuserid2; }
}  // namespace

std::string new_versus_people_record(std::string_view player_name, int lifes) {
    nlohmann::ordered_json doc;
    doc[std::string(people_key)] = std::string(player_name);
    doc = counters(std::move(doc));
    doc["lifes"] = lifes;
    return doc.dump();
}

std::string new_versus_computer_record(std::string_view player_name) {
    nlohmann::ordered_json doc;
    doc[std::string(computer_key)] = std::string(player_name);
    return counters(std::move(doc)).dump();
}

long long record_int(std::string_view document_json, std::string_view key) {
    // The false argument turns parse exceptions off: malformed text gives a discarded value,
    // caught by the next test.
    const auto doc = nlohmann::json::parse(document_json, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return 0;
    const auto it = doc.find(key);
    if (it == doc.end()) return 0;
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<long long>();
    // The fraction is cut off, not rounded: 7.9 reads as 7.
    if (it->is_number_float()) return static_cast<long long>(it->get<double>());
    return 0;
}

bool slot_is_social(const engine::PreferenceStore& prefs, int slot) {
    return prefs.get_int(flag_key(slot), 0) != 0;
}

// Only the flag goes. An id from an earlier social login stays stored, but slot_collection ignores
// it while the flag is absent.
void note_password_login(engine::PreferenceStore& prefs, int slot) { prefs.delete_key(flag_key(slot)); }

void note_social_login(engine::PreferenceStore& prefs, int slot, std::string_view social_user_id) {
    prefs.set_int(flag_key(slot), 1);
    prefs.set_text(id_key(slot), social_user_id);
}

std::string slot_player_name(const engine::PreferenceStore& prefs, int slot) {
    const std::string_view key = slot == 1 ? PrefKeys::Player1 : PrefKeys::Player2;
    return prefs.get_text(key, key);
}

std::string slot_collection(const engine::PreferenceStore& prefs, int slot) {
    std::string collection = slot_player_name(prefs, slot);
    // Must give the same text as social_collection: name "Frog" with id "42" gives "Frog42" in
    // both.
    if (slot_is_social(prefs, slot)) collection += prefs.get_text(id_key(slot), "");
    return collection;
}

std::string social_collection(std::string_view first_name, std::string_view social_user_id) {
    return std::string(first_name) + std::string(social_user_id);
}

}  // namespace records
