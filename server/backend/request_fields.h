#pragma once
// Typed fields of a request body, checked at the edge: a missing, mistyped or
// oversized field is a Refusal with InvalidParameters before any work starts.
#include "server/backend/call.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace backend {

bool has_control_chars(const std::string& s);

// The deepest nesting of arrays and objects in a JSON text (strings skipped),
// counted without parsing it, so a deep document is refused before the
// recursive serialiser ever sees it.
int json_nesting(std::string_view text);

// The member `name` of `body`, or a JSON null.
const json& member(const json& body, const char* name);

std::string text_field(const json& body, const char* name, std::size_t max_len, bool allow_empty = false);
// Names of users, collections, queues, timers, groups and games.
std::string name_field(const json& body, const char* name);
// User names also may not hold ':' (reserved for service vouchers) and are shorter.
std::string user_field(const json& body, const char* name);
std::int64_t int_field(const json& body, const char* name, std::int64_t min, std::int64_t max);
double number_field(const json& body, const char* name);

// A positive id written in decimal digits (a document id), or -1 when the text
// is not one or does not fit in 63 bits.
std::int64_t parse_id(const std::string& text);

bool plausible_email(const std::string& e);

}  // namespace backend
