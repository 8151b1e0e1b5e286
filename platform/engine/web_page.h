#pragma once
// Opens a web page (the about page, the social page) in the user's browser.
#include <string>

namespace engine {

// Hands `url` to xdg-open, or to the program named by the environment variable
// PADLARK_OPEN_URL_COMMAND when set. The URL travels as a single argument of a
// spawned program, never through a shell. Only http:// and https:// URLs are
// opened; anything else is refused with a log line. Returns whether the
// program was started (not whether a browser showed the page). Does not wait.
bool open_web_page(const std::string& url);

// The check open_web_page applies: an http(s) URL without control characters.
bool is_openable_url(const std::string& url);

}  // namespace engine
