#pragma once
// The small web page behind a password reset link: a form for the new password
// and the messages that follow it. Everything shown is HTML-escaped.
#include <map>
#include <string>

namespace backend {

std::string reset_page_form(const std::string& user, const std::string& token, const std::string& error);
std::string reset_page_message(const std::string& text);

// Decodes an application/x-www-form-urlencoded text (also a URL's query).
std::map<std::string, std::string> parse_form(const std::string& text);

std::string html_escape(const std::string& text);

}  // namespace backend
