/*
 * Builds the password pages as strings and decodes form text. The hidden token field carries the
 * reset token from the form into the post to /reset, and the field names in the markup become the
 * keys parse_form yields for that post. Both pages start with kHead, which leaves the body element
 * open, so each adds the closing tags itself.
 */
#include "server/backend/reset_page.h"

namespace backend {
namespace {

const char* const kHead =
    "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
    "<title>Padlark password</title><style>body{font-family:sans-serif;max-width:28em;margin:3em auto;padding:0 1em}"
    "input{display:block;margin:.4em 0 1em;padding:.4em;width:100%}.error{color:#b00}</style></head><body>"
    "<h1>Padlark</h1>";

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string url_decode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            // Two hex digits become one byte: %2B gives 2 * 16 + 11 = 43, a plus sign. A cut or
            // malformed escape such as %4 or %zz fails the test above and is kept as it stands.
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::string html_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // Both quote marks are escaped, so the result also fits inside a quoted attribute, as
            // the token's value needs.
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::map<std::string, std::string> parse_form(const std::string& text) {
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    // After a trailing & start equals the size; substr then gives an empty part, which is skipped.
    while (start <= text.size()) {
        const auto amp = text.find('&', start);
        // Split before decoding, so an encoded %26 or %3D stays inside its value.
        const std::string part = text.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        const auto eq = part.find('=');
        if (!part.empty()) {
            const std::string key = url_decode(part.substr(0, eq));
            // The first of repeated keys wins: a=1&a=2&b gives a as 1 and b as empty text.
            if (!out.count(key)) out[key] = eq == std::string::npos ? std::string() : url_decode(part.substr(eq + 1));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
    }
    return out;
}

std::string reset_page_form(const std::string& user, const std::string& token, const std::string& error) {
    std::string html = kHead;
    html += "<p>Choose a new password for <b>" + html_escape(user) + "</b>.</p>";
    if (!error.empty()) html += "<p class=\"error\">" + html_escape(error) + "</p>";
    html += "<form method=\"post\" action=\"/reset\"><input type=\"hidden\" name=\"token\" value=\"" + html_escape(token) +
            "\"><label>New password<input type=\"password\" name=\"password\" autocomplete=\"new-password\" required>"
            "</label><label>Once more<input type=\"password\" name=\"confirm\" autocomplete=\"new-password\" required>"
            "</label><button type=\"submit\">Set password</button></form></body></html>";
    return html;
}

std::string reset_page_message(const std::string& text) {
    return std::string(kHead) + "<p>" + html_escape(text) + "</p></body></html>";
}

}  // namespace backend
