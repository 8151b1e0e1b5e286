#pragma once
// Session tokens: the backend issues one when a player signs in (or creates an
// account); the room service checks it on connect. Both hold the same server-side
// key (a setting of the servers, never the app's secretKey, which players hold).
//
// Form: base64url(payload) "." base64url(HMAC-SHA256(key, base64url(payload)))
// where payload is the JSON object {"v":1,"u":<user name>,"exp":<unix seconds>,"g":<generation>}.
// The generation is the user's session generation when the token was issued:
// the backend refuses a token whose generation is older than the user's
// (raised by a password change or reset and by "sign out everywhere").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

struct SessionClaims {
    std::string user;
    std::int64_t expires_at = 0;  // unix seconds
    std::int64_t generation = 0;
};

// Signs a token for `user` valid until `expires_at`. `key` is any non-empty byte string.
std::string issue_session_token(std::string_view user, std::int64_t expires_at, std::string_view key,
                                std::int64_t generation = 0);

// Returns the claims when the signature is good and `now` is before the expiry.
std::optional<SessionClaims> verify_session_token(std::string_view token, std::string_view key,
                                                  std::int64_t now);

// base64url without padding, shared by the token and request signatures.
std::string base64url_encode(std::string_view bytes);
std::optional<std::string> base64url_decode(std::string_view text);

// HMAC-SHA256 of `message` under `key`, as 64 lowercase hex digits.
std::string hmac_sha256_hex(std::string_view key, std::string_view message);

}  // namespace protocol
