#pragma once
// Debian's Chromium without a window, driven through its DevTools protocol:
// open a page, read its text, fill a form and press its button, as a player's
// browser would. Each browser gets a fresh profile folder and is stopped with
// the object.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace rooms::test {
class RawWsClient;
}

class HeadlessBrowser {
public:
    // Starts the browser; check started() (and why_not()) before using it.
    explicit HeadlessBrowser(const std::string& profile_dir);
    ~HeadlessBrowser();
    HeadlessBrowser(const HeadlessBrowser&) = delete;
    HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

    bool started() const { return page_ != nullptr; }
    const std::string& why_not() const { return why_not_; }

    void open(const std::string& url);
    // The page's visible text, once it holds `expected` (or whatever it holds after `limit`).
    std::string text_once_it_shows(const std::string& expected,
                                   std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Runs a JavaScript expression in the page and returns its value.
    nlohmann::json evaluate(const std::string& expression);

private:
    nlohmann::json command(const std::string& method, nlohmann::json params, bool in_page = true);

    int pid_ = -1;
    std::string why_not_;
    std::unique_ptr<rooms::test::RawWsClient> page_;
    std::string session_;
    int next_id_ = 1;
};
