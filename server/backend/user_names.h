#pragma once
// User names as the backend keeps them. A name typed on one device must meet
// the same account on another, and two names that look the same must not be
// two accounts: a name is taken in Unicode NFKC form (full-width letters,
// ligatures and compatibility spaces become their plain forms), with white
// space trimmed at both ends and runs inside it made one space, and without
// control, format (zero-width, direction marks), private-use or unassigned
// characters. Its key, the NFKC case-folded form, is unique among accounts and
// is what every lookup by name compares.
#include <optional>
#include <string>
#include <string_view>

namespace backend {

inline constexpr std::size_t kMaxUserNameBytes = 64;

// The name to keep for `raw`, or nothing when `raw` is not valid UTF-8, is
// empty once trimmed, is longer than kMaxUserNameBytes once normalised, holds a
// character refused above, or holds ':' (reserved for the services' own ids).
std::optional<std::string> normalize_user_name(std::string_view raw);

// The unique key of a name (normalised or not); "" for a text that is no valid name.
std::string user_name_key(std::string_view raw);

}  // namespace backend
