/*
 * Turns typed text into the name to keep and into the key that lookups compare. Text is decoded
 * strictly, normalised, then scanned once to collapse spaces and refuse characters; the key is
 * folded from that result, so raw and kept spellings give the same key. Failures yield nothing or
 * an empty key, which callers must check.
 */
#include "server/backend/user_names.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace backend {
namespace {

bool refused_character(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SURROGATE:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return true;
        default:
            // Tested after NFKC, so a full-width colon, by then a plain one, is refused too.
            return c == ':';
    }
}

// Valid UTF-8 decodes and encodes back to the same bytes; ICU puts U+FFFD for
// every malformed sequence, which changes them.
std::optional<icu::UnicodeString> decode(std::string_view raw) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(raw.data(), static_cast<int32_t>(raw.size())));
    std::string back;
    text.toUTF8String(back);
    if (back != raw) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> normalize_user_name(std::string_view raw) {
    // Bounds the work before decoding; the real limit is checked on the result, since 64
    // full-width letters take 192 bytes here but 64 once normalised.
    if (raw.size() > 4 * kMaxUserNameBytes) return std::nullopt;
    const auto text = decode(raw);
    if (!text) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString normal = nfkc->normalize(*text, status);
    if (U_FAILURE(status)) return std::nullopt;

    icu::UnicodeString out;
    bool pending_space = false;
    for (int32_t i = 0; i < normal.length();) {
        const UChar32 c = normal.char32At(i);
        i += U16_LENGTH(c);
        if (u_isUWhiteSpace(c)) {
            // A space is written only before a later character, so "  a  b " gives "a b".
            pending_space = !out.isEmpty();
            continue;
        }
        // Runs after the white space test, so a tab becomes a space although it is a control
        // character.
        if (refused_character(c)) return std::nullopt;
        if (pending_space) out.append(static_cast<UChar>(' '));
        pending_space = false;
        out.append(c);
    }
    if (out.isEmpty()) return std::nullopt;
    std::string name;
    out.toUTF8String(name);
    if (name.size() > kMaxUserNameBytes) return std::nullopt;
    return name;
}

std::string user_name_key(std::string_view raw) {
    const auto name = normalize_user_name(raw);
    if (!name) return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString key = fold->normalize(icu::UnicodeString::fromUTF8(*name), status);
    if (U_FAILURE(status)) return {};
    std::string out;
    key.toUTF8String(out);
    return out;
}

}  // namespace backend
