/*
 * Adds one lost and one completed game to the stored record of an opponent who left. The departure
 * and the voucher each fill in their part and call write_when_ready, which goes on once both are
 * there and name the same user. The write takes two asynchronous steps, finding the document and
 * then merging the raised counters into it. The callbacks hold copies of the name and token and do
 * not refer back to this object.
 */
#include "online/opponent_loss_record.h"

#include <spdlog/spdlog.h>

#include <map>

#include <nlohmann/json.hpp>

#include "online/room_service.h"
#include "platform/backend/client.h"

namespace online {
namespace {

constexpr const char* kDatabase = "player";

// Accepts a counter stored as an integer or as text, so 4 and "4" both give 4. An unparsable
// document, a missing key or another type gives 0, as does text without leading digits or out of
// range, where stoll throws.
long long count_in(const std::string& document_json, const char* key) {
    const auto j = nlohmann::json::parse(document_json, nullptr, false);
    if (!j.is_object() || !j.contains(key)) return 0;
    const auto& v = j[key];
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_string()) {
        try {
            return std::stoll(v.get<std::string>());
        } catch (...) {
            return 0;
        }
    }
    return 0;
}

}  // namespace

void OpponentLossRecord::departed(const std::string& opponent) {
    // The first departure is kept; a later name does not replace it.
    if (opponent_.empty()) opponent_ = opponent;
    write_when_ready();
}

void OpponentLossRecord::voucher(const std::string& departed_user, const std::string& token) {
    // The latest voucher replaces an earlier one, so one for another user does not block the
    // matching one.
    voucher_user_ = departed_user;
    token_ = token;
    write_when_ready();
}

void OpponentLossRecord::write_when_ready() {
    if (sent_ || opponent_.empty() || token_.empty() || voucher_user_ != opponent_) return;
    auto* client = online::room_service().backend ? online::room_service().backend : backend::Client::global();
    if (!client) return;
    // Set before the request goes out, so a second departure or voucher arriving meanwhile cannot
    // count the same loss twice. It marks the write as started, and an error leaves it set.
    sent_ = true;
    spdlog::info("function called");
    const std::string opponent = opponent_, token = token_;
    backend::StorageService(*client).findDocuments(
        kDatabase, opponent, "name", opponent,
        backend::make_callback(
            [client, opponent, token](const backend::Response& r) {
                if (r.documents.empty()) {
                    spdlog::warn("online: no record of {} to write the loss into", opponent);
                    return;
                }
                const auto& doc = r.documents.front();
                // A record with "gameslost" 4 and "gamescompleted" 9 is sent back as 5 and 10.
                const std::map<std::string, long long> keys{
                    {"gameslost", count_in(doc.json, "gameslost") + 1},
                    {"gamescompleted", count_in(doc.json, "gamescompleted") + 1}};
                // Must precede the merge, which the backend accepts for another player's record
                // only with the voucher.
                client->set_vouch(opponent, token);
                backend::StorageService(*client).mergeDocumentKeys(
                    kDatabase, opponent, doc.id, keys,
                    backend::make_callback([opponent](const backend::Response&) {
                        spdlog::info("online: the loss of {}, who left, is recorded", opponent);
                    },
                    [opponent](const backend::BackendError& e) {
                        spdlog::warn("online: the loss of {} was refused: {} ({})", opponent, e.message,
                                     e.app_error_code);
                    }));
            },
            [opponent](const backend::BackendError& e) {
                spdlog::warn("online: could not read the record of {}: {}", opponent, e.message);
            }));
}

}  // namespace online
