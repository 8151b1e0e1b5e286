/*
 * Issues and checks signed session tokens, and supplies the base64url and HMAC-SHA256 helpers they
 * are built from. Issuing encodes a JSON payload and signs the encoded text; verifying goes the
 * other way, checking the signature before it decodes or parses the payload. Both sides must use
 * the same key. No state is kept beyond the one-time libsodium setup.
 */
#include "protocol/session_token.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <array>

namespace protocol {
namespace {

bool ensure_sodium() {
    // The static runs sodium_init once, even with several threads arriving together. A result of 1
    // means it was already initialised, hence the test for >= 0.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::array<unsigned char, crypto_auth_hmacsha256_BYTES> hmac(std::string_view key, std::string_view message) {
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> out{};
    crypto_auth_hmacsha256_state st;
    // The init, update and final form accepts a key of any length, where the one-call function
    // expects a fixed size.
    crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    crypto_auth_hmacsha256_final(&st, out.data());
    return out;
}

}  // namespace

std::string base64url_encode(std::string_view bytes) {
    ensure_sodium();
    const int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The computed length includes the terminating zero, which the resize below cuts off: 32 bytes
    // need 44 here and end as 43 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

std::optional<std::string> base64url_decode(std::string_view text) {
    ensure_sodium();
    // Decoding never yields more bytes than there are characters, so the text's size is enough
    // room.
    std::string out(text.size(), '\0');
    size_t len = 0;
    // No characters are ignored and no end pointer is passed, so one stray character anywhere
    // fails the whole text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &len, nullptr, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0) {
        return std::nullopt;
    }
    out.resize(len);
    return out;
}

std::string hmac_sha256_hex(std::string_view key, std::string_view message) {
    ensure_sodium();
    const auto mac = hmac(key, message);
    // A 32-byte MAC needs 64 digits plus the zero that sodium_bin2hex writes, which pop_back then
    // removes.
    std::string hex(mac.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), mac.data(), mac.size());
    hex.pop_back();
    return hex;
}

std::string issue_session_token(std::string_view user, std::int64_t expires_at, std::string_view key,
                                std::int64_t generation) {
    ensure_sodium();
    const nlohmann::json payload = {{"v", 1}, {"u", std::string(user)}, {"exp", expires_at}, {"g", generation}};
    const std::string body = base64url_encode(payload.dump());
    // The MAC covers the encoded text, not the JSON, so verifying does not depend on how the JSON
    // would be written out again.
    const auto mac = hmac(key, body);
    return body + "." + base64url_encode({reinterpret_cast<const char*>(mac.data()), mac.size()});
}

std::optional<SessionClaims> verify_session_token(std::string_view token, std::string_view key, std::int64_t now) {
    ensure_sodium();
    // Anybody could compute a MAC under an empty key, so a server with no key set accepts no
    // token.
    if (key.empty()) return std::nullopt;
    const auto dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view body = token.substr(0, dot);
    const auto given = base64url_decode(token.substr(dot + 1));
    // The comparison below reads 32 bytes from both sides, so the size has to be settled first.
    if (!given || given->size() != crypto_auth_hmacsha256_BYTES) return std::nullopt;
    const auto expected = hmac(key, body);
    // sodium_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
    // much of a guess was right.
    if (sodium_memcmp(given->data(), expected.data(), expected.size()) != 0) return std::nullopt;

    const auto raw = base64url_decode(body);
    if (!raw) return std::nullopt;
    const auto payload = nlohmann::json::parse(*raw, nullptr, false);
    if (!payload.is_object() || payload.value("v", 0) != 1) return std::nullopt;
    const auto u = payload.find("u");
    const auto exp = payload.find("exp");
    if (u == payload.end() || !u->is_string() || exp == payload.end() || !exp->is_number_integer()) {
        return std::nullopt;
    }
    SessionClaims claims{u->get<std::string>(), exp->get<std::int64_t>(), 0};
    // A payload without a generation counts as generation 0. The value is only handed back;
    // comparing it with the user's current one is up to the caller.
    if (const auto g = payload.find("g"); g != payload.end()) {
        if (!g->is_number_integer()) return std::nullopt;
        claims.generation = g->get<std::int64_t>();
    }
    // The expiry second itself is already too late: with expires_at 1000, a now of 999 passes and
    // 1000 is refused.
    if (claims.user.empty() || now >= claims.expires_at) return std::nullopt;
    return claims;
}

}  // namespace protocol
