#include "platform/engine/json_writer.h"

#include <algorithm>
#include <bit>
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

// The length of the run of bytes from `i` that are written as they are.
std::size_t plain_run(const unsigned char* p, std::size_t i, std::size_t n) {
    std::size_t run = i;
    while (n - run >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p + run, 8);
        if (!plain8(w)) break;
        run += 8;
    }
    while (run < n && plain(p[run])) ++run;
    return run - i;
}

}  // namespace

void append_text(JsonBuffer& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = plain_run(p, 0, n);
    if (i == n) {  // the usual case: nothing to escape, one write
        char* d = out.grow(n + 2);
        d[0] = '"';
        std::memcpy(d + 1, text.data(), n);
        d[n + 1] = '"';
        return;
    }
    out.put('"');
    out.put(text.substr(0, i));
    while (i < n) {
        const std::size_t run = plain_run(p, i, n);
        out.put(text.substr(i, run));
        i += run;
        if (i == n) break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out.put("\\\""); break;
            case '\\': out.put("\\\\"); break;
            case '\b': out.put("\\b"); break;
            case '\f': out.put("\\f"); break;
            case '\n': out.put("\\n"); break;
            case '\r': out.put("\\r"); break;
            case '\t': out.put("\\t"); break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.put(std::string_view(esc, sizeof esc));
            }
            }
            ++i;
            continue;
        }
        std::size_t skip = 0;
        if (const std::size_t len = utf8_sequence(p + i, n - i, skip)) {
            out.put(text.substr(i, len));
            i += len;
        } else {
            out.put("\xEF\xBF\xBD");
            i += skip;
        }
    }
    out.put('"');
}

void append_number(JsonBuffer& out, double value) {
    if (!std::isfinite(value)) {
        out.put("null");
        return;
    }
    // The library's own shortest form, so a number reads as it always did.
    char buf[64];
    const char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
    out.put(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

void append_number(JsonBuffer& out, std::int64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void append_number(JsonBuffer& out, std::uint64_t value) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.put(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

namespace {
void newline_and_indent(JsonBuffer& out, int indent, std::size_t depth) {
    const std::size_t spaces = depth * static_cast<std::size_t>(indent);
    char* d = out.grow(1 + spaces);
    d[0] = '\n';
    std::memset(d + 1, ' ', spaces);
}
}  // namespace

void append_json(JsonBuffer& out, const nlohmann::json& value, int indent, std::size_t depth) {
    const bool pretty = indent >= 0;
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        if (value.empty()) {
            out.put("{}");
            return;
        }
        out.put('{');
        bool first = true;
        for (const auto& [k, v] : value.items()) {
            if (!first) out.put(',');
            first = false;
            if (pretty) newline_and_indent(out, indent, depth + 1);
            append_text(out, k);
            out.put(pretty ? ": " : ":");
            append_json(out, v, indent, depth + 1);
        }
        if (pretty) newline_and_indent(out, indent, depth);
        out.put('}');
        return;
    }
    case nlohmann::json::value_t::array: {
        if (value.empty()) {
            out.put("[]");
            return;
        }
        out.put('[');
        bool first = true;
        for (const auto& v : value) {
            if (!first) out.put(',');
            first = false;
            if (pretty) newline_and_indent(out, indent, depth + 1);
            append_json(out, v, indent, depth + 1);
        }
        if (pretty) newline_and_indent(out, indent, depth);
        out.put(']');
        return;
    }
    case nlohmann::json::value_t::string: append_text(out, value.get_ref<const std::string&>()); return;
    case nlohmann::json::value_t::boolean: out.put(value.get<bool>() ? "true" : "false"); return;
    case nlohmann::json::value_t::number_integer: append_number(out, value.get<std::int64_t>()); return;
    case nlohmann::json::value_t::number_unsigned: append_number(out, value.get<std::uint64_t>()); return;
    case nlohmann::json::value_t::number_float: append_number(out, value.get<double>()); return;
    case nlohmann::json::value_t::null: out.put("null"); return;
    default: {
        // Binary values (no state holds one): the library's own text, moved to this depth.
        const std::string text = value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
        for (const char c : text) {
            out.put(c);
            if (c == '\n') std::memset(out.grow(depth * static_cast<std::size_t>(indent)), ' ', depth * static_cast<std::size_t>(indent));
        }
        return;
    }
    }
}

}  // namespace json_text

void JsonBuffer::more(std::size_t n) { bytes_.resize(std::max(bytes_.size() * 2, size_ + n + 256)); }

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

namespace {
// The first 8 bytes of a key as one number that orders as the bytes do (a
// shorter key padded with zeros): most keys differ there, so sorting seldom
// compares more.
std::uint64_t key_prefix(std::string_view key) {
    std::uint64_t v = 0;
    std::memcpy(&v, key.data(), std::min<std::size_t>(key.size(), 8));
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}
}  // namespace

JsonBuffer& JsonWriter::begin_member(Level& l, std::string_view key) {
    // The key as it is (for sorting), then the member's text: the key written
    // out and the colon, then (by the caller) the value.
    Member m{key_prefix(key), l.text.size(), key.size(), 0, 0};
    std::memcpy(l.text.grow(key.size()), key.data(), key.size());
    m.chunk_at = l.text.size();
    json_text::append_text(l.text, key);
    if (indent_ >= 0) std::memcpy(l.text.grow(2), ": ", 2);
    else l.text.put(':');
    l.members.push_back(m);
    return l.text;
}

void JsonWriter::end_member(Level& l) { l.members.back().chunk_size = l.text.size() - l.members.back().chunk_at; }

JsonBuffer& JsonWriter::begin_item(Level& l, std::size_t depth) {
    if (l.items++ > 0) l.text.put(',');
    if (indent_ >= 0) json_text::newline_and_indent(l.text, indent_, depth + 1);
    return l.text;
}

void JsonWriter::append_indent(JsonBuffer& out, std::size_t depth) const {
    if (indent_ >= 0) json_text::newline_and_indent(out, indent_, depth);
}

void JsonWriter::close_object(Level& l, std::size_t depth, JsonBuffer& out) {
    const char* text = l.text.data();
    auto key = [text](const Member& m) { return std::string_view(text + m.key_at, m.key_size); };
    auto before = [&](const Member& a, const Member& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : key(a) < key(b);
    };
    auto same_key = [&](const Member& a, const Member& b) { return a.prefix == b.prefix && key(a) == key(b); };
    // In key order; of members with one key, the last added stays (it was
    // written over the others in a tree). Objects are small: insertion sort.
    auto& ms = l.members;
    for (std::size_t i = 1; i < ms.size(); ++i) {
        const Member m = ms[i];
        std::size_t j = i;
        for (; j > 0 && before(m, ms[j - 1]); --j) ms[j] = ms[j - 1];
        ms[j] = m;
    }
    if (ms.empty()) {
        out.put("{}");
        return;
    }
    const std::size_t spaces = indent_ >= 0 ? (depth + 1) * static_cast<std::size_t>(indent_) : 0;
    const std::size_t line = indent_ >= 0 ? 1 + spaces : 0;  // a newline and the indent of a member
    out.put('{');
    bool first = true;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        if (i + 1 < ms.size() && same_key(ms[i + 1], ms[i])) continue;
        const std::size_t comma = first ? 0 : 1;
        first = false;
        char* d = out.grow(comma + line + ms[i].chunk_size);
        if (comma) *d++ = ',';
        if (line) {
            *d++ = '\n';
            std::memset(d, ' ', spaces);
            d += spaces;
        }
        std::memcpy(d, text + ms[i].chunk_at, ms[i].chunk_size);
    }
    append_indent(out, depth);
    out.put('}');
}

void JsonWriter::close_array(Level& l, std::size_t depth, JsonBuffer& out) {
    if (l.items == 0) {
        out.put("[]");
        return;
    }
    out.put('[');
    out.put(l.text.view());
    append_indent(out, depth);
    out.put(']');
}

void JsonWriter::append_numbers(JsonBuffer& out, std::initializer_list<double> numbers, std::size_t depth) {
    if (numbers.size() == 0) {
        out.put("[]");
        return;
    }
    out.put('[');
    bool first = true;
    for (const double v : numbers) {
        if (!first) out.put(',');
        first = false;
        append_indent(out, depth + 1);
        json_text::append_number(out, v);
    }
    append_indent(out, depth);
    out.put(']');
}

}  // namespace engine
