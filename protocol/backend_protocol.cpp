/*
 * Implements the parts of the protocol that need code: mapping error codes to HTTP statuses and
 * texts, signing requests, making and checking nonces, and issuing and verifying social access
 * tokens. Signatures and tokens both rest on a keyed HMAC, so the two sides must build exactly the
 * same bytes to agree. Verification reports failure as an empty optional without saying which
 * check refused the token.
 */
#include "protocol/backend_protocol.h"

#include "protocol/session_token.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <cctype>

namespace protocol {

// Several codes share one status, 404 for six of them, so a caller that must tell them apart needs
// the code itself and not just the status.
int http_status_for(ErrorCode code) {
    switch (code) {
        case ErrorCode::None: return 200;
        case ErrorCode::InvalidParameters: return 400;
        case ErrorCode::NotAuthorized: return 401;
        case ErrorCode::InternalError: return 500;
        case ErrorCode::UserNotFound:
        case ErrorCode::OtherUserNotFound:
        case ErrorCode::NoDocumentFound:
        case ErrorCode::QueueEmpty:
        case ErrorCode::NotFound:
        case ErrorCode::RouteNotFound: return 404;
        case ErrorCode::UserNameTaken:
        case ErrorCode::EmailTaken:
        case ErrorCode::QueueFull: return 409;
        case ErrorCode::PasswordMismatch:
        case ErrorCode::OldPasswordMismatch: return 401;
        case ErrorCode::BodyTooLarge: return 413;
        case ErrorCode::TooManyWaits: return 429;
        case ErrorCode::ServiceBusy: return 503;
    }
    // Reached only by a number cast to ErrorCode that matches no enumerator.
    return 500;
}

std::string_view error_text(ErrorCode code) {
    switch (code) {
        case ErrorCode::None: return "ok";
        case ErrorCode::InvalidParameters: return "the requested parameters are invalid";
        case ErrorCode::NotAuthorized: return "client is not authorized";
        case ErrorCode::InternalError: return "internal server error";
        case ErrorCode::UserNotFound: return "user not found";
        case ErrorCode::UserNameTaken: return "user name already exists";
        case ErrorCode::PasswordMismatch: return "user name and password do not match";
        case ErrorCode::OldPasswordMismatch: return "old password does not match";
        case ErrorCode::EmailTaken: return "e-mail already exists";
        case ErrorCode::OtherUserNotFound: return "user not found";
        case ErrorCode::NoDocumentFound: return "no document found";
        case ErrorCode::QueueEmpty: return "no message in the queue";
        case ErrorCode::QueueFull: return "the queue is full";
        case ErrorCode::NotFound: return "not found";
        case ErrorCode::RouteNotFound: return "unknown route";
        case ErrorCode::BodyTooLarge: return "request body too large";
        case ErrorCode::TooManyWaits: return "too many waiting receives";
        case ErrorCode::ServiceBusy: return "the service is busy; try again shortly";
    }
    return "error";
}

// Order and separators are part of the contract; changing either invalidates the other side's
// signatures. An empty session still gets its newline, so the body always follows the fifth one.
// The 5 in the reserve counts those newlines.
std::string request_signature(std::string_view secret_key, const SignedRequest& r) {
    std::string message;
    message.reserve(r.method.size() + r.target.size() + r.timestamp.size() + r.nonce.size() + r.session.size() +
                    r.body.size() + 5);
    message.append(r.method).append("\n").append(r.target).append("\n").append(r.timestamp).append("\n");
    message.append(r.nonce).append("\n").append(r.session).append("\n").append(r.body);
    return hmac_sha256_hex(secret_key, message);
}

std::string new_request_nonce() {
    // sodium_init() returns 1 when it has already run, so only a negative result is a failure. The
    // empty text returned then does not pass plausible_nonce().
    if (sodium_init() < 0) return {};
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    return base64url_encode({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

// Checks only length and alphabet. Whether a nonce was used before has to be tracked by the
// caller.
bool plausible_nonce(std::string_view nonce) {
    if (nonce.size() < 16 || nonce.size() > 64) return false;
    for (char c : nonce)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return true;
}

std::string issue_social_access_token(const SocialClaims& claims, std::string_view key) {
    const nlohmann::json payload = {
        {"v", 1}, {"id", claims.user_id}, {"first_name", claims.first_name}, {"exp", claims.expires_at}};
    const std::string body = base64url_encode(payload.dump());
    // The MAC covers the encoded text, not the JSON, so the verifier can check it before decoding
    // anything.
    const std::string mac_hex = hmac_sha256_hex(key, body);
    return body + "." + mac_hex;
}

std::optional<SocialClaims> verify_social_access_token(std::string_view token, std::string_view key,
                                                       std::int64_t now) {
    // Without a key no token can be checked, so each one is refused.
    if (key.empty()) return std::nullopt;
    // The base64url alphabet has no dot, so the first one ends the body.
    const auto dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view body = token.substr(0, dot);
    const std::string expected = hmac_sha256_hex(key, body);
    const std::string_view given = token.substr(dot + 1);
    // Constant-time compare of two hex strings of equal length.
    if (given.size() != expected.size()) return std::nullopt;
    unsigned char diff = 0;
    // Differences are gathered with OR and the loop never stops early, so its duration does not
    // show where the first mismatch lies. 'a' against 'c' leaves 0x02 in diff, and no later match
    // can clear it.
    for (std::size_t i = 0; i < given.size(); ++i) diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
    if (diff != 0) return std::nullopt;
    const auto raw = base64url_decode(body);
    if (!raw) return std::nullopt;
    // With exceptions switched off, bad JSON gives a discarded value, which is not an object and
    // is refused by the next check.
    const auto payload = nlohmann::json::parse(*raw, nullptr, false);
    if (!payload.is_object() || payload.value("v", 0) != 1) return std::nullopt;
    const auto id = payload.find("id");
    const auto first = payload.find("first_name");
    const auto exp = payload.find("exp");
    // Types are checked before get(), which would throw on a mismatch.
    if (id == payload.end() || !id->is_string() || first == payload.end() || !first->is_string() ||
        exp == payload.end() || !exp->is_number_integer())
        return std::nullopt;
    SocialClaims claims{id->get<std::string>(), first->get<std::string>(), exp->get<std::int64_t>()};
    // The expiry second itself is already too late: with expires_at 1000, a token passes at 999
    // and is refused at 1000.
    if (now >= claims.expires_at) return std::nullopt;
    return claims;
}


}  // namespace protocol
