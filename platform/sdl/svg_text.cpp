/*
 * Reads and rewrites the root tag of an SVG as plain text, without an XML parser. Both public
 * functions first find that tag as a byte range of the source, then look up attributes inside it
 * by name. The natural size comes from those attributes, and the resizing function uses it to
 * supply a viewBox when the tag has none. Text outside the root tag is copied unchanged.
 */
#include "platform/sdl/svg_text.h"

#include <cstdlib>
#include <sstream>

namespace sdl {

namespace {

// Half-open byte range. Leaving out the closing '>' or "/>" lets new attributes be appended at
// `end`: for `<svg a="1"/>` the range is 0 to 10 and "/>" stays behind it.
struct RootTag {
    std::size_t begin = 0, end = 0;  // "<svg" .. just before '>' (or "/>")
};

std::optional<RootTag> find_root(std::string_view svg) {
    std::size_t at = 0;
    while ((at = svg.find("<svg", at)) != std::string_view::npos) {
        const char next = at + 4 < svg.size() ? svg[at + 4] : '\0';
        // The name must end here, so an element such as `<svgfoo>` is passed over. At the end of
        // the text `next` is '\0', which matches nothing, and the search runs out.
        if (next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '>' || next == '/') break;
        at += 4;
    }
    if (at == std::string_view::npos) return std::nullopt;
    const std::size_t close = svg.find('>', at);
    if (close == std::string_view::npos) return std::nullopt;
    std::size_t end = close;
    if (end > at && svg[end - 1] == '/') --end;
    return RootTag{at, end};
}

// Value of attribute `name` inside the tag text, with its position.
std::optional<std::pair<std::size_t, std::size_t>> find_attribute(std::string_view tag, std::string_view name) {
    std::size_t at = 0;
    while ((at = tag.find(name, at)) != std::string_view::npos) {
        // Whitespace must come before the name, otherwise "width" would also match inside
        // "stroke-width".
        const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n' ||
                                       tag[at - 1] == '\r');
        std::size_t p = at + name.size();
        while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
        if (starts && p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && (tag[p] == ' ' || tag[p] == '\t')) ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                const char quote = tag[p];
                const std::size_t close = tag.find(quote, p + 1);
                if (close == std::string_view::npos) return std::nullopt;
                return std::make_pair(at, close + 1);  // whole `name="value"`
            }
        }
        at += name.size();
    }
    return std::nullopt;
}

// Returns a view into `tag`, without the quotes. For `width="40"` the match has 10 characters and
// the quote is at 6, so 10 - 6 - 2 = 2 characters are taken. An absent attribute and an empty one
// both give an empty view.
std::string_view attribute_value(std::string_view tag, std::string_view name) {
    auto where = find_attribute(tag, name);
    if (!where) return {};
    std::string_view whole = tag.substr(where->first, where->second - where->first);
    const std::size_t q = whole.find_first_of("\"'");
    return whole.substr(q + 1, whole.size() - q - 2);
}

float leading_number(std::string_view text) {
    // strtof needs a terminated string, which a view does not promise. It stops at the first
    // character that is no number, so "24px" gives 24 and empty text gives 0.
    const std::string s(text);
    return std::strtof(s.c_str(), nullptr);
}

}  // namespace

std::optional<engine::Vec2> svg_natural_size(std::string_view svg) {
    const auto root = find_root(svg);
    if (!root) return std::nullopt;
    const std::string_view tag = svg.substr(root->begin, root->end - root->begin);
    if (auto box = attribute_value(tag, "viewBox"); !box.empty()) {
        std::string text(box);
        for (char& c : text)
            if (c == ',') c = ' ';
        std::istringstream in(text);
        float x, y, w, h;
        // A viewBox with fewer than four numbers, or with a side that is not positive, falls
        // through to width and height.
        if (in >> x >> y >> w >> h && w > 0 && h > 0) return engine::Vec2{w, h};
    }
    const float w = leading_number(attribute_value(tag, "width"));
    const float h = leading_number(attribute_value(tag, "height"));
    if (w > 0 && h > 0) return engine::Vec2{w, h};
    return std::nullopt;
}

std::optional<std::string> svg_with_size(std::string_view svg, int w, int h) {
    const auto root = find_root(svg);
    if (!root) return std::nullopt;
    std::string tag(svg.substr(root->begin, root->end - root->begin));
    // Without a viewBox the drawing's coordinates are its declared size; keep them.
    if (attribute_value(tag, "viewBox").empty())
        if (auto natural = svg_natural_size(svg))
            tag += " viewBox=\"0 0 " + std::to_string(natural->x) + " " + std::to_string(natural->y) + "\"";
    // Old values go first because an attribute may appear only once in a tag. Each erase shifts
    // the positions after it, so the search starts afresh until the name is gone.
    for (const char* name : {"width", "height", "preserveAspectRatio"})
        while (auto where = find_attribute(tag, name)) tag.erase(where->first, where->second - where->first);
    tag += " width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" preserveAspectRatio=\"none\"";
    std::string out;
    out.reserve(svg.size() + 64);
    out.append(svg.substr(0, root->begin));
    out += tag;
    out.append(svg.substr(root->end));
    return out;
}

}  // namespace sdl
