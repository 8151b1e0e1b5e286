/*
 * Pulls single values out of a parsed JSON body and throws a Refusal when one breaks its rule. The
 * typed readers look a value up through member, which turns a missing field into null, so absence
 * fails the same type check as a wrong type. The functions that test plain text report by return
 * value instead of throwing.
 */
#include "server/backend/request_fields.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace backend {

using protocol::ErrorCode;

bool has_control_chars(const std::string& s) {
    // Bytes are read as unsigned, so UTF-8 bytes from 0x80 up are not taken for negative values
    // below 0x20.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return true;
    return false;
}

int json_nesting(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string. Brackets inside strings do not count: {"a":["[["]} gives 2, not 4.
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

const json& member(const json& body, const char* name) {
    // The shared null outlives the call, so a reference to it stays valid; a reference to a found
    // member lasts only as long as body does.
    static const json null_value;
    const auto it = body.find(name);
    return it == body.end() ? null_value : *it;
}

std::string text_field(const json& body, const char* name, std::size_t max_len, bool allow_empty) {
    const json& v = member(body, name);
    if (!v.is_string()) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " must be a text"};
    std::string s = v.get<std::string>();
    // The length is counted in bytes, not characters.
    if ((!allow_empty && s.empty()) || s.size() > max_len)
        throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " has a bad length"};
    if (has_control_chars(s)) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " has control characters"};
    return s;
}

std::string name_field(const json& body, const char* name) { return text_field(body, name, 128); }

std::string user_field(const json& body, const char* name) {
    std::string s = text_field(body, name, 64);
    if (s.find(':') != std::string::npos) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " may not contain ':'"};
    return s;
}

std::int64_t int_field(const json& body, const char* name, std::int64_t min, std::int64_t max) {
    const json& v = member(body, name);
    std::int64_t n = 0;
    if (v.is_number_integer()) {
        n = v.get<std::int64_t>();
    } else if (v.is_number_float() && std::isfinite(v.get<double>()) && std::floor(v.get<double>()) == v.get<double>() &&
               std::fabs(v.get<double>()) < 9e15) {
        // 5.0 is accepted as 5. Below 9e15, which is under 2^53, a double holds whole numbers
        // exactly and the cast cannot overflow.
        n = static_cast<std::int64_t>(v.get<double>());
    } else {
        throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " must be a whole number"};
    }
    if (n < min || n > max) throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " is out of range"};
    return n;
}

double number_field(const json& body, const char* name) {
    const json& v = member(body, name);
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        throw Refusal{ErrorCode::InvalidParameters, std::string(name) + " must be a number"};
    return v.get<double>();
}

std::int64_t parse_id(const std::string& text) {
    if (text.empty() || text.size() > 19) return -1;
    std::int64_t id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined: after 922337203685477580
        // a 7 still fits, while an 8 gives -1.
        if (id > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return -1;
        id = id * 10 + digit;
    }
    return id;
}

bool plausible_email(const std::string& e) {
    const auto at = e.find('@');
    if (at == std::string::npos || at == 0 || at + 1 >= e.size() || e.find('@', at + 1) != std::string::npos)
        return false;
    for (unsigned char c : e)
        if (c <= 0x20 || c == '<' || c == '>' || c == ',' || c == ';') return false;
    return e.find('.', at) != std::string::npos;
}


}  // namespace backend
