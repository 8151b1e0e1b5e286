#pragma once
// Vouchers: a trusted service's permission for one player to make one write
// into another player's record. The room service issues one when a seated
// member leaves a game before its end, so that the player who stayed can record
// the leaver's loss; the backend accepts it once, before it expires, for that
// writer, that record and those keys only.
//
// Both services hold the same server-only key (setting server.voucherKey);
// players never hold it. The voucher travels to the backend in the header
// kHeaderVouch of the merge it allows.
//
// Form: "v1." base64url(payload) "." base64url(HMAC-SHA256(key, "padlark-voucher." base64url(payload)))
// where payload is the JSON object
//   {"id":<random>, "w":<writer>, "db":<database>, "c":<collection>, "d":<document id or "">,
//    "k":[<key>, ...], "iat":<unix s>, "exp":<unix s>}
// The tag's text differs from a session token's, so neither can pass for the other
// even where an operator gives both the same key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace protocol {

// Longest life a voucher may have; the backend refuses longer ones.
inline constexpr std::int64_t kVoucherMaxSeconds = 600;

struct Voucher {
    std::string id;                 // random and unique: the backend takes each id once
    std::string writer;             // the player whose session must make the write
    std::string database;           // the target record: database, collection and
    std::string collection;         // document id ("" = any document of the collection)
    std::string document;
    std::vector<std::string> keys;  // the only top-level keys the write may set
    std::int64_t issued_at = 0;     // unix seconds
    std::int64_t expires_at = 0;
};

// A voucher for `writer` to set `keys` of a record in `collection`, valid for
// `seconds` from `now` (at most kVoucherMaxSeconds), with a fresh random id.
Voucher make_voucher(std::string writer, std::string database, std::string collection, std::string document,
                     std::vector<std::string> keys, std::int64_t now, std::int64_t seconds);

// Signs `voucher` under `key` (any non-empty byte string).
std::string issue_voucher(const Voucher& voucher, std::string_view key);

// Returns the voucher when the token is well formed, its tag is good, it names
// a writer, a collection and at least one key, it was issued no later than
// `now` + `skew_seconds`, has not expired at `now`, and its life is within
// kVoucherMaxSeconds. Whether its id was already used is the backend's to check.
std::optional<Voucher> verify_voucher(std::string_view token, std::string_view key, std::int64_t now,
                                      std::int64_t skew_seconds = 60);

}  // namespace protocol
