#include "platform/engine/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace engine {

namespace json_text {

namespace {

// Length of the well-formed UTF-8 sequence starting at `p[0]` (a byte of 0x80
// or more): 0 when it is broken, with `skip` set to the bytes the U+FFFD
// stands for. A broken sequence ends before the first byte that cannot
// continue it; that byte is read again as a start of its own, as the JSON
// library does.
std::size_t utf8_sequence(const unsigned char* p, std::size_t left, std::size_t& skip) {
    const unsigned char c = p[0];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if (c == 0xED) len = 3, hi = 0x9F;  // no surrogates
    else if (c >= 0xE1 && c <= 0xEF) len = 3;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;  // nothing past U+10FFFF
    if (len == 0) {
        skip = 1;
        return 0;
    }
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= left) {  // cut short by the end of the text
            skip = left;
            return 0;
        }
        const unsigned char b = p[k];
        const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        if (!ok) {
            skip = k;
            return 0;
        }
    }
    return len;
}

bool plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// True when none of the 8 bytes in `w` needs an escape or a UTF-8 check: a
// text is mostly such bytes, and a test of 8 at once keeps the loop short.
bool plain8(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const auto zero_byte = [](std::uint64_t x) { return (x - ones) & ~x & high; };
    if (w & high) return false;
    if ((w - ones * 0x20) & ~w & high) return false;  // a byte below 0x20
    return !zero_byte(w ^ (ones * '"')) && !zero_byte(w ^ (ones * '\\'));
}

}  // namespace

void append_text(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    out += '"';
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        while (n - run >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p + run, 8);
            if (!plain8(w)) break;
            run += 8;
        }
        while (run < n && plain(p[run])) ++run;
        out.append(text.data() + i, run - i);
        i = run;
        if (i == n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(esc, sizeof esc);
            }
            }
            ++i;
            continue;
        }
        std::size_t skip = 0;
        if (const std::size_t len = utf8_sequence(p + i, n - i, skip)) {
            out.append(text.data() + i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            i += skip;
        }
    }
    out += '"';
}

void append_number(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The library's own shortest form, so a number reads as it always did.
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(end - buf));
}

void append_number(std::string& out, std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void append_number(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

namespace {
void newline_and_indent(std::string& out, int indent, std::size_t depth) {
    out += '\n';
    out.append(depth * static_cast<std::size_t>(indent), ' ');
}
}  // namespace

void append_json(std::string& out, const nlohmann::json& value, int indent, std::size_t depth) {
    const bool pretty = indent >= 0;
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first) out += ',';
            first = false;
            if (pretty) newline_and_indent(out, indent, depth + 1);
            append_text(out, k);
            out += pretty ? ": " : ":";
            append_json(out, v, indent, depth + 1);
        }
        if (pretty) newline_and_indent(out, indent, depth);
        out += '}';
        return;
    }
    case nlohmann::json::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& v : value) {
            if (!first) out += ',';
            first = false;
            if (pretty) newline_and_indent(out, indent, depth + 1);
            append_json(out, v, indent, depth + 1);
        }
        if (pretty) newline_and_indent(out, indent, depth);
        out += ']';
        return;
    }
    case nlohmann::json::value_t::string: append_text(out, value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_integer: append_number(out, value.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: append_number(out, value.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: append_number(out, value.get<double>()); return;
    case nlohmann::json::value_t::null: out += "null"; return;
    default: {
        // Binary values (no state holds one): the library's own text, moved to this depth.
        const std::string text = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
        for (const char c : text) {
            out += c;
            if (c == '\n') out.append(depth * static_cast<std::size_t>(indent), ' ');
        }
        return;
    }
    }
}

}  // namespace json_text

void JsonObject::set(std::string_view key, std::initializer_list<double> numbers) {
    writer_.append_numbers(writer_.begin_member(level_, key), numbers, depth_ + 1);
    writer_.end_member(level_);
}

void JsonArray::add(std::initializer_list<double> numbers) {
    writer_.append_numbers(writer_.begin_item(level_, depth_), numbers, depth_ + 1);
}

JsonWriter::Level& JsonWriter::open(std::size_t depth) {
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    Level& l = levels_[depth];
    l.text.clear();
    l.members.clear();
    l.items = 0;
    return l;
}

std::string& JsonWriter::begin_member(Level& l, std::string_view key) {
    Member m{l.text.size(), key.size(), 0, 0};
    l.text.append(key);
    m.value_at = l.text.size();
    l.members.push_back(m);
    return l.text;
}

void JsonWriter::end_member(Level& l) { l.members.back().value_size = l.text.size() - l.members.back().value_at; }

std::string& JsonWriter::begin_item(Level& l, std::size_t depth) {
    if (l.items++ > 0) l.text += ',';
    if (indent_ >= 0) json_text::newline_and_indent(l.text, indent_, depth + 1);
    return l.text;
}

void JsonWriter::append_indent(std::string& out, std::size_t depth) const {
    if (indent_ >= 0) json_text::newline_and_indent(out, indent_, depth);
}

void JsonWriter::close_object(Level& l, std::size_t depth, std::string& out) {
    const char* text = l.text.data();
    auto key = [text](const Member& m) { return std::string_view(text + m.key_at, m.key_size); };
    // In key order; of members with one key, the last added stays (it was
    // written over the others in a tree). Objects are small: insertion sort.
    auto& ms = l.members;
    for (std::size_t i = 1; i < ms.size(); ++i) {
        const Member m = ms[i];
        std::size_t j = i;
        for (; j > 0 && key(m) < key(ms[j - 1]); --j) ms[j] = ms[j - 1];
        ms[j] = m;
    }
    if (ms.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        if (i + 1 < ms.size() && key(ms[i + 1]) == key(ms[i])) continue;
        if (!first) out += ',';
        first = false;
        append_indent(out, depth + 1);
        json_text::append_text(out, key(ms[i]));
        out += indent_ >= 0 ? ": " : ":";
        out.append(text + ms[i].value_at, ms[i].value_size);
    }
    append_indent(out, depth);
    out += '}';
}

void JsonWriter::close_array(Level& l, std::size_t depth, std::string& out) {
    if (l.items == 0) {
        out += "[]";
        return;
    }
    out += '[';
    out += l.text;
    append_indent(out, depth);
    out += ']';
}

void JsonWriter::append_numbers(std::string& out, std::initializer_list<double> numbers, std::size_t depth) {
    if (numbers.size() == 0) {
        out += "[]";
        return;
    }
    out += '[';
    bool first = true;
    for (const double v : numbers) {
        if (!first) out += ',';
        first = false;
        append_indent(out, depth + 1);
        json_text::append_number(out, v);
    }
    append_indent(out, depth);
    out += ']';
}

}  // namespace engine
