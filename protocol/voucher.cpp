/*
 * Makes, signs and checks short-lived write permissions. make_voucher fills the fields,
 * issue_voucher turns them into a token, and verify_voucher takes the token apart again on the
 * receiving side. Both directions share tag(), so signer and checker must hold the same key.
 * Nothing is kept between calls.
 */
#include "protocol/voucher.h"

#include "protocol/session_token.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <algorithm>

namespace protocol {
namespace {

constexpr std::string_view kPrefix = "v1.";
constexpr std::string_view kTagContext = "padlark-voucher.";

// Uses the init/update/final form because it takes a key of any length, while the one-shot call
// expects a fixed-size key. The context goes in front of the body, so the same key and body under
// another context give another tag.
std::string tag(std::string_view key, std::string_view body) {
    std::string message(kTagContext);
    message.append(body);
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state st;
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&st, mac);
    return base64url_encode({reinterpret_cast<const char*>(mac), sizeof mac});
}

bool text_member(const nlohmann::json& j, const char* name, std::string& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool int_member(const nlohmann::json& j, const char* name, std::int64_t& out) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return false;
    out = it->get<std::int64_t>();
    return true;
}

}  // namespace

Voucher make_voucher(std::string writer, std::string database, std::string collection, std::string document,
                     std::vector<std::string> keys, std::int64_t now, std::int64_t seconds) {
    if (sodium_init() < 0) return {};
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    Voucher v;
    v.id = base64url_encode({reinterpret_cast<const char*>(random), sizeof random});
    v.writer = std::move(writer);
    v.database = std::move(database);
    v.collection = std::move(collection);
    v.document = std::move(document);
    v.keys = std::move(keys);
    v.issued_at = now;
    // The lifetime is forced into 1 to 600 seconds: with now = 1000, a request for 0 expires at
    // 1001 and one for 3600 at 1600.
    v.expires_at = now + std::clamp<std::int64_t>(seconds, 1, kVoucherMaxSeconds);
    return v;
}

// The tag covers the encoded body, not the JSON, so the checker needs no matching member order.
// dump() throws if a string is not valid UTF-8.
std::string issue_voucher(const Voucher& v, std::string_view key) {
    const nlohmann::json payload = {{"id", v.id},           {"w", v.writer}, {"db", v.database},
                                    {"c", v.collection},    {"d", v.document}, {"k", v.keys},
                                    {"iat", v.issued_at},   {"exp", v.expires_at}};
    const std::string body = base64url_encode(payload.dump());
    return std::string(kPrefix) + body + "." + tag(key, body);
}

std::optional<Voucher> verify_voucher(std::string_view token, std::string_view key, std::int64_t now,
                                      std::int64_t skew_seconds) {
    if (key.empty() || token.size() > 8192 || token.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    token.remove_prefix(kPrefix.size());
    const auto dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view body = token.substr(0, dot);
    const std::string given = std::string(token.substr(dot + 1));
    const std::string expected = tag(key, body);
    // sodium_memcmp needs equal lengths, hence the size test first; its time does not depend on
    // where the bytes differ. The payload is decoded only after this passes.
    if (given.size() != expected.size() || sodium_memcmp(given.data(), expected.data(), expected.size()) != 0)
        return std::nullopt;

    const auto raw = base64url_decode(body);
    if (!raw) return std::nullopt;
    const auto j = nlohmann::json::parse(*raw, nullptr, false);
    // With exceptions off, a failed parse gives a discarded value, which is not an object and so
    // ends here.
    if (!j.is_object()) return std::nullopt;
    Voucher v;
    if (!text_member(j, "id", v.id) || !text_member(j, "w", v.writer) || !text_member(j, "db", v.database) ||
        !text_member(j, "c", v.collection) || !text_member(j, "d", v.document) ||
        !int_member(j, "iat", v.issued_at) || !int_member(j, "exp", v.expires_at))
        return std::nullopt;
    const auto k = j.find("k");
    if (k == j.end() || !k->is_array() || k->empty()) return std::nullopt;
    for (const auto& e : *k) {
        if (!e.is_string() || e.get<std::string>().empty()) return std::nullopt;
        v.keys.push_back(e.get<std::string>());
    }
    if (v.id.empty() || v.writer.empty() || v.database.empty() || v.collection.empty()) return std::nullopt;
    // With now = 1000 and a skew of 60, an issue time of 1060 passes and 1061 does not. Expiry
    // gets no such allowance: 1000 is already too late, 1001 is not.
    if (v.issued_at > now + skew_seconds || now >= v.expires_at) return std::nullopt;
    if (v.expires_at - v.issued_at > kVoucherMaxSeconds) return std::nullopt;
    return v;
}

}  // namespace protocol
