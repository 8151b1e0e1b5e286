// The writer must give the very text nlohmann::json::dump gives for the same
// tree: state dumps are compared and hashed by tests and tools, and one byte
// of difference would move every pin. Each case builds the tree both ways.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "platform/engine/json_writer.h"

namespace {

using nlohmann::json;

// The reference text. An indent of -1 gives one line, and false leaves non-ASCII characters
// unescaped. The replace handler puts U+FFFD where UTF-8 is broken; the library's default would
// throw instead.
std::string library_text(const json& j, int indent) {
    return j.dump(indent, ' ', false, json::error_handler_t::replace);
}

// The view points into out, so the text is copied before the buffer goes out of scope.
std::string written_text(std::string_view s) {
    engine::JsonBuffer out;
    engine::json_text::append_text(out, s);
    return std::string(out.view());
}

std::string written_number(double v) {
    engine::JsonBuffer out;
    engine::json_text::append_number(out, v);
    return std::string(out.view());
}

TEST(JsonWriterTest, TextsAreEscapedAndBrokenUtf8ReplacedAsTheLibraryDoes) {
    // The control characters are given with their length, 11, because a plain literal would end at
    // its leading zero byte and test an empty text.
    const std::string cases[] = {
        "",
        "plain words",
        std::string("\0\x01\x08\x09\x0a\x0b\x0c\x0d\x1f\x20\x7f", 11),
        "\"quoted\" \\ back/slash",
        "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x90\xb8",  // 2, 3 and 4 bytes
        "\xc0\x80",                                         // overlong
        "\xc1\xbf",
        "\xe0\x80\x80",                                     // overlong, 3 bytes
        "\xed\xa0\x80",                                     // a surrogate
        "\xed\x9f\xbf",                                     // the last code point before them
        "\xf0\x80\x80\x80",                                 // overlong, 4 bytes
        "\xf4\x8f\xbf\xbf",                                 // U+10FFFF
        "\xf4\x90\x80\x80",                                 // past it
        "\xf5\x80", "\xff", "\xfe\xff",
        "\x80", "a\x80\x80z",                               // continuations alone
        "\xe2\x82", "x\xe2\x82", "\xf0\x9f\x90",            // cut short at the end
        "\xe2\x28\xa1", "\xe2\x82\x28", "\xf0\x9f\x28\xb8", // cut short by a byte that starts anew
        "\xc3\xc3\xa9", "\xe2\xe2\x82\xac",
        "Ann\xff", "A\xd5n",
    };
    // The message escapes non-ASCII characters, so a failing case stays readable in the test log.
    for (const auto& s : cases)
        EXPECT_EQ(written_text(s), library_text(json(s), -1)) << json(s).dump(-1, ' ', true, json::error_handler_t::replace);
}

TEST(JsonWriterTest, RandomBytesGiveTheLibrarysText) {
    // A fixed seed, so a failure comes back with the same bytes on the next run.
    std::mt19937 rng(11);
    // Mostly bytes that make or break UTF-8 sequences, some ASCII.
    const unsigned char pool[] = {'a', '"', '\\', 0x00, 0x1f, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf,
                                  0xc0, 0xc2, 0xdf, 0xe0, 0xe1, 0xed, 0xef, 0xf0, 0xf3, 0xf4, 0xf5, 0xff};
    for (int n = 0; n < 20000; ++n) {
        // Short texts, and long ones of mostly plain letters (read 8 bytes at a time).
        std::string s(n % 2 ? rng() % 9 : rng() % 40, '\0');
        // The condition is the whole "or". Odd rounds take each byte from the pool, for up to 8
        // bytes; even rounds take about one in eight from it and letters otherwise, for up to 39
        // bytes. The long ones put a special byte at varying places within a run of plain ones.
        for (auto& c : s) c = static_cast<char>(n % 2 || rng() % 8 == 0 ? pool[rng() % sizeof pool] : 'a' + rng() % 26);
        ASSERT_EQ(written_text(s), library_text(json(s), -1)) << json(s).dump(-1, ' ', true, json::error_handler_t::replace);
    }
}

TEST(JsonWriterTest, NumbersAreWrittenAsTheLibraryWritesThem) {
    // 0.1f is widened to double here and so has other digits than 0.1: the shortest text for it is
    // 0.10000000149011612.
    const double cases[] = {0.0, -0.0, 1.0, -1.0, 0.1, 1.0 / 3, 0.1f, 1.5f, 1e15, 1e16, 1e17, 1e-4, 1e-5,
                            123456789012345678.0, 5e-324, std::numeric_limits<double>::max(),
                            std::numeric_limits<double>::min(), 0.050001, 8.183335, 1e300, -2.5e-7};
    for (const double v : cases) EXPECT_EQ(written_number(v), library_text(json(v), -1)) << v;
    // JSON has no form for these three, so the expected text is spelled out.
    EXPECT_EQ(written_number(std::nan("")), "null");
    EXPECT_EQ(written_number(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(written_number(-std::numeric_limits<double>::infinity()), "null");

    std::mt19937_64 rng(5);
    for (int n = 0; n < 20000; ++n) {
        // Even rounds use the random bits directly as a double, which reaches any exponent,
        // subnormals, infinities and NaN. Odd rounds turn the low 32 bits into a multiple of
        // 1/4096 between about -524288 and 524288, rounded to float: numbers of ordinary size.
        std::uint64_t bits = rng();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        if (n % 2) v = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(bits)) / 4096.0);
        // The message gives the random bits, from which the exact value can be rebuilt; a printed
        // double would be rounded.
        ASSERT_EQ(written_number(v), library_text(json(v), -1)) << bits;
    }
    // The smallest value has no positive counterpart in 64 bits, so a writer that simply negates
    // it before taking digits would overflow.
    for (const std::int64_t i : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                                 std::numeric_limits<std::int64_t>::max()}) {
        engine::JsonBuffer out;
        engine::json_text::append_number(out, i);
        EXPECT_EQ(out.view(), library_text(json(i), -1));
    }
    engine::JsonBuffer out;
    // This is above the signed maximum and would come out as -1 if it passed through a signed
    // type.
    engine::json_text::append_number(out, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(out.view(), library_text(json(std::numeric_limits<std::uint64_t>::max()), -1));
}

// Fills a writer's object and a tree with the same random members: keys that
// repeat, sort by their bytes, or are not UTF-8; values of every kind; nested
// objects and arrays, some empty.
class RandomTree {
public:
    explicit RandomTree(unsigned seed) : rng_(seed) {}

    // Adds up to five members to both sides. Each random draw is made once and used for both, so
    // they can differ only in how they write. From depth 3 on only the first five cases are drawn,
    // none of which calls fill again, and that ends the recursion.
    void fill(engine::JsonObject& out, json& tree, int depth) {
        const int members = static_cast<int>(rng_() % 6);
        for (int i = 0; i < members; ++i) {
            // With nine keys repeats are frequent. A later value must replace the earlier one, as
            // assigning to tree[key] does, even when one is a scalar and the other a nested
            // object.
            const std::string key = keys_[rng_() % std::size(keys_)];
            switch (rng_() % (depth < 3 ? 7 : 5)) {
            case 0: scalar_member(out, tree, key); break;
            // The byte 0xff is never valid in UTF-8, so values go through the replacement as well
            // as keys.
            case 1: out.set(key, std::string("t\xff") + key), tree[key] = std::string("t\xff") + key; break;
            case 2: out.set(key, {0.5f, -1.0, 3.0}), tree[key] = {0.5f, -1.0, 3.0}; break;
            case 3: {
                const json j = {{"b", 1}, {"a", {true, nullptr, "x"}}, {"c", json::object()}, {"d", json::array()}};
                out.set(key, j), tree[key] = j;
                break;
            }
            // The same as case 0, which gives scalars a double share.
            case 4: scalar_member(out, tree, key); break;
            case 5: {
                // Starts as an object and not as a default json, which would be null: when the
                // callback adds no members, both sides must still give an empty object. It is
                // stored only after the callback has filled it.
                json inner = json::object();
                out.object(key, [&](engine::JsonObject& o) { fill(o, inner, depth + 1); });
                tree[key] = inner;
                break;
            }
            default: {
                json inner = json::array();
                out.array(key, [&](engine::JsonArray& a) { fill(a, inner, depth + 1); });
                tree[key] = inner;
                break;
            }
            }
        }
    }

    // The counterpart for arrays, where items keep their order and equal ones stay. Below depth 3
    // it may nest further; from there on it draws only the first two cases.
    void fill(engine::JsonArray& out, json& tree, int depth) {
        const int items = static_cast<int>(rng_() % 4);
        for (int i = 0; i < items; ++i) {
            switch (rng_() % (depth < 3 ? 4 : 2)) {
            case 0: {
                const int v = static_cast<int>(rng_() % 100) - 50;
                out.add(v), tree.push_back(v);
                break;
            }
            // The list goes in as one nested array, not as two items. The library reads a two-item
            // list as key and value only when it is pushed to an object and begins with a string.
            case 1: out.add({1.25, 2.0}), tree.push_back({1.25, 2.0}); break;
            case 2: {
                json inner = json::object();
                out.object([&](engine::JsonObject& o) { fill(o, inner, depth + 1); });
                tree.push_back(inner);
                break;
            }
            default: {
                json inner = json::array();
                out.array([&](engine::JsonArray& a) { fill(a, inner, depth + 1); });
                tree.push_back(inner);
                break;
            }
            }
        }
    }

private:
    void scalar_member(engine::JsonObject& out, json& tree, const std::string& key) {
        switch (rng_() % 5) {
        case 0: {
            const bool v = rng_() % 2 == 0;
            out.set(key, v), tree[key] = v;
            break;
        }
        case 1: out.set(key, -7), tree[key] = -7; break;
        case 2: out.set(key, std::uint64_t{42}), tree[key] = std::uint64_t{42}; break;
        // The library keeps floats as doubles, so the writer has to widen too; the shortest float
        // text, 0.1, would not match.
        case 3: out.set(key, 0.1f), tree[key] = 0.1f; break;
        // A literal must be taken as text. It is a pointer once passed, and an overload for bool
        // could otherwise claim it and write true.
        default: out.set(key, "text"), tree[key] = "text"; break;
        }
    }

    std::mt19937 rng_;
    // Chosen for ordering: the library sorts keys by unsigned bytes, so the empty key comes first,
    // "B" before "a", "a" before "ab", and "\xff" last. "\xff" and "a\x80" also need replacing
    // when written, while still sorting by their original bytes.
    const std::string keys_[9] = {"a", "ab", "b", "B", "", "\xc3\xa9", "\xff", "a\x80", "z"};
};

TEST(JsonWriterTest, ObjectsGiveTheLibrarysTextAtEveryIndent) {
    for (unsigned seed = 0; seed < 400; ++seed) {
        for (const int indent : {-1, 0, 2, 3}) {
            // Built anew from the same seed for each indent, so the four layouts are checked on
            // the same tree. An indent of 0 still breaks lines, unlike -1.
            RandomTree a(seed);
            json tree = json::object();
            engine::JsonWriter writer(indent);
            // The callback fills the tree as a side effect, so the tree is complete only once
            // object has returned; the comparison has to come after it.
            const std::string text = writer.object([&](engine::JsonObject& o) { a.fill(o, tree, 0); });
            ASSERT_EQ(text, library_text(tree, indent)) << "seed " << seed << " indent " << indent;
        }
    }
}

}  // namespace
