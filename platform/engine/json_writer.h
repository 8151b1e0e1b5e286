#pragma once
// JSON text written straight from values, byte for byte what
// nlohmann::json::dump(indent, ' ', false, error_handler_t::replace) writes for
// the same tree: an object's members in key order (of two members with one key
// the one added last), numbers as the library writes them, each broken UTF-8
// sequence of a text as U+FFFD. The state dump writes through it: building the
// whole tree first and then writing it cost several times the writing alone.
//
//   engine::JsonWriter w(2);
//   std::string text = w.object([&](engine::JsonObject& o) {
//       o.set("name", name);
//       o.set("position", {x, y, z});
//       o.object("image", [&](engine::JsonObject& image) { image.set("alpha", a); });
//   });
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

class JsonWriter;

// Bytes being written: grows as a string does, without a string's checks and
// bookkeeping at every append (the state dump makes thousands).
class JsonBuffer {
public:
    // Room for `n` more bytes at the end.
    char* grow(std::size_t n) {
        if (n > bytes_.size() - size_) more(n);
        char* p = bytes_.data() + size_;
        size_ += n;
        return p;
    }
    void put(char c) { *grow(1) = c; }
    void put(std::string_view s) { std::memcpy(grow(s.size()), s.data(), s.size()); }
    std::string_view view() const { return {bytes_.data(), size_}; }
    const char* data() const { return bytes_.data(); }
    std::size_t size() const { return size_; }
    void clear() { size_ = 0; }

private:
    void more(std::size_t n);
    std::string bytes_;
    std::size_t size_ = 0;
};

// One value as JSON text at the given nesting depth: bool, integers, floating
// point numbers, texts and nlohmann::json values.
namespace json_text {
void append_text(JsonBuffer& out, std::string_view text);  // quoted and escaped
void append_number(JsonBuffer& out, double value);         // non-finite: null
void append_number(JsonBuffer& out, std::int64_t value);
void append_number(JsonBuffer& out, std::uint64_t value);
void append_json(JsonBuffer& out, const nlohmann::json& value, int indent, std::size_t depth);

template <class T>
void append(JsonBuffer& out, const T& value, int indent, std::size_t depth) {
    if constexpr (std::is_same_v<T, nlohmann::json>) append_json(out, value, indent, depth);
    else if constexpr (std::is_same_v<T, bool>) out.put(value ? "true" : "false");
    else if constexpr (std::is_same_v<T, std::nullptr_t>) out.put("null");
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) append_number(out, static_cast<std::int64_t>(value));
    else if constexpr (std::is_integral_v<T>) append_number(out, static_cast<std::uint64_t>(value));
    else if constexpr (std::is_floating_point_v<T>) append_number(out, static_cast<double>(value));
    else if constexpr (std::is_convertible_v<const T&, std::string_view>) append_text(out, std::string_view(value));
    else static_assert(sizeof(T) == 0, "no JSON form for this type");
}
}  // namespace json_text

class JsonObject;
class JsonArray;

class JsonWriter {
public:
    // `indent` as nlohmann::json::dump takes it: below 0 on one line, else that
    // many spaces a level.
    explicit JsonWriter(int indent = -1) : indent_(indent) {}
    void set_indent(int indent) { indent_ = indent; }

    // The text of one object whose members `fill(JsonObject&)` adds.
    template <class Fill>
    std::string object(Fill&& fill);

private:
    friend class JsonObject;
    friend class JsonArray;

    // A member as it was added to the object's buffer: its key as it is, then
    // its text (the key written out, the colon and the value).
    struct Member {
        std::uint64_t prefix;  // the key's first bytes, for sorting
        std::size_t key_at, key_size, chunk_at, chunk_size;
    };
    // What an object or array open at one depth has gathered; kept between
    // uses so that writing allocates only while the buffers grow.
    struct Level {
        JsonBuffer text;              // object: the members' keys and texts; array: the items written
        std::vector<Member> members;  // object only
        std::size_t items = 0;        // array only
    };

    Level& open(std::size_t depth);
    // Where a member's value goes: after its key, in the object's buffer.
    JsonBuffer& begin_member(Level& level, std::string_view key);
    void end_member(Level& level);
    // Where an array's next item goes.
    JsonBuffer& begin_item(Level& level, std::size_t depth);
    void close_object(Level& level, std::size_t depth, JsonBuffer& out);
    void close_array(Level& level, std::size_t depth, JsonBuffer& out);
    void append_numbers(JsonBuffer& out, std::initializer_list<double> numbers, std::size_t depth);
    void append_indent(JsonBuffer& out, std::size_t depth) const;

    int indent_;
    std::deque<Level> levels_;  // by depth; a deque, so a deeper level never moves a shallower one
    JsonBuffer out_;            // the whole text, before it is copied out
};

// The members of one object being written, added in any order.
class JsonObject {
public:
    template <class T>
    void set(std::string_view key, const T& value);
    // An array of numbers (a position, a colour).
    void set(std::string_view key, std::initializer_list<double> numbers);
    // A nested object or array, filled by `fill(JsonObject&)` / `fill(JsonArray&)`.
    template <class Fill>
    void object(std::string_view key, Fill&& fill);
    template <class Fill>
    void array(std::string_view key, Fill&& fill);

private:
    friend class JsonWriter;
    friend class JsonArray;
    JsonObject(JsonWriter& writer, std::size_t depth) : writer_(writer), depth_(depth), level_(writer.open(depth)) {}
    JsonWriter& writer_;
    std::size_t depth_;
    JsonWriter::Level& level_;
};

// The items of one array being written, in order.
class JsonArray {
public:
    template <class T>
    void add(const T& value);
    void add(std::initializer_list<double> numbers);
    template <class Fill>
    void object(Fill&& fill);
    template <class Fill>
    void array(Fill&& fill);

private:
    friend class JsonObject;
    JsonArray(JsonWriter& writer, std::size_t depth) : writer_(writer), depth_(depth), level_(writer.open(depth)) {}
    JsonWriter& writer_;
    std::size_t depth_;
    JsonWriter::Level& level_;
};

template <class Fill>
std::string JsonWriter::object(Fill&& fill) {
    JsonObject o(*this, 0);
    fill(o);
    out_.clear();
    close_object(o.level_, 0, out_);
    return std::string(out_.view());
}

template <class T>
void JsonObject::set(std::string_view key, const T& value) {
    json_text::append(writer_.begin_member(level_, key), value, writer_.indent_, depth_ + 1);
    writer_.end_member(level_);
}

template <class Fill>
void JsonObject::object(std::string_view key, Fill&& fill) {
    JsonBuffer& out = writer_.begin_member(level_, key);
    JsonObject inner(writer_, depth_ + 1);
    fill(inner);
    writer_.close_object(inner.level_, depth_ + 1, out);
    writer_.end_member(level_);
}

template <class Fill>
void JsonObject::array(std::string_view key, Fill&& fill) {
    JsonBuffer& out = writer_.begin_member(level_, key);
    JsonArray inner(writer_, depth_ + 1);
    fill(inner);
    writer_.close_array(inner.level_, depth_ + 1, out);
    writer_.end_member(level_);
}

template <class T>
void JsonArray::add(const T& value) {
    json_text::append(writer_.begin_item(level_, depth_), value, writer_.indent_, depth_ + 1);
}

template <class Fill>
void JsonArray::object(Fill&& fill) {
    JsonBuffer& out = writer_.begin_item(level_, depth_);
    JsonObject inner(writer_, depth_ + 1);
    fill(inner);
    writer_.close_object(inner.level_, depth_ + 1, out);
}

template <class Fill>
void JsonArray::array(Fill&& fill) {
    JsonBuffer& out = writer_.begin_item(level_, depth_);
    JsonArray inner(writer_, depth_ + 1);
    fill(inner);
    writer_.close_array(inner.level_, depth_ + 1, out);
}

}  // namespace engine
