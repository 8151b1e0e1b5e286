/*
 * Turns one chat text into key and text pairs, and converts numbers to and from their wire form.
 * parse_chat_fields checks the length, then lets the JSON library drive FlatObjectReader, whose
 * callbacks track the nesting depth and store members; a callback that returns false ends the
 * parse. The pointer from find, null for an absent member, can go straight to the read_wire
 * functions, which give 0 for it.
 */
#include "online/chat_fields.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace online {

const std::string* ChatFields::find(std::string_view key) const {
    for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
        if (it->first == key) return &it->second;
    }
    return nullptr;
}

// Appends even when the key is already there, so size counts duplicates. It may reallocate the
// vector, which leaves pointers from an earlier find dangling.
void ChatFields::set(std::string key, std::string value) {
    members_.emplace_back(std::move(key), std::move(value));
}

namespace {

// Collects the top-level members of one object. Depth 1 is the object itself;
// values deeper than that (a member that is an object or an array) are skipped.
class FlatObjectReader : public nlohmann::json_sax<nlohmann::json> {
public:
    ChatFields fields;
    bool saw_object = false;

    // A null member is not stored, so find reports it as absent.
    bool null() override { return value_seen(std::nullopt); }
    bool boolean(bool v) override { return value_seen(std::string(v ? "true" : "false")); }
    bool number_integer(number_integer_t v) override { return value_seen(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value_seen(std::to_string(v)); }
    // Keeps the digits as sent: 1.50 stays "1.50".
    bool number_float(number_float_t, const string_t& raw) override { return value_seen(raw); }
    bool string(string_t& v) override { return value_seen(std::move(v)); }
    bool binary(binary_t&) override { return value_seen(std::nullopt); }

    bool start_object(std::size_t) override {
        if (depth_ == 0) {
            if (saw_object) return false;
            saw_object = true;
        }
        ++depth_;
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        if (depth_ == 0) return false;  // the text must be an object
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool key(string_t& k) override {
        // Deeper keys must not overwrite key_: {"a":{"b":"1"},"c":"2"} stores only c.
        if (depth_ == 1) key_ = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    bool value_seen(std::optional<std::string> v) {
        if (depth_ == 0) return false;  // a bare value is not a game message
        // Moving key_ out is fine because the next depth 1 value is preceded by its own key.
        if (depth_ == 1 && v) fields.set(std::move(key_), std::move(*v));
        return true;
    }

    int depth_ = 0;
    std::string key_;
};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::optional<ChatFields> parse_chat_fields(std::string_view text) {
    if (text.size() > kMaxChatTextBytes) return std::nullopt;
    FlatObjectReader reader;
    const bool ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json,
                                              /*strict=*/true);
    // Members collected before a failure are dropped with the reader, so no partial table gets
    // out.
    if (!ok || !reader.saw_object) return std::nullopt;
    return std::move(reader.fields);
}

float read_wire_float(const std::string* text) {
    if (!text) return 0.0f;
    const std::string_view s = trim(*text);
    float value = 0.0f;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // "5x" stops before the end and "1e99" is out of range; "inf" and "nan" do parse, hence the
    // isfinite test.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) return 0.0f;
    return value;
}

int read_wire_int(const std::string* text) {
    if (!text) return 0;
    std::string_view s = trim(*text);
    // from_chars takes a minus sign but no plus.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // "3.0" stops at the point and 2147483648 overflows, so both give 0.
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return value;
}

// The text written for a finite value reads back through read_wire_float as an equal float.
std::string write_wire_float(float value) {
    if (!std::isfinite(value)) return "0";
    if (value == 0.0f) return "0";  // never "-0"
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";
    return std::string(buffer, end);
}

}  // namespace online
