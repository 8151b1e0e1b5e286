/*
 * Forks Chromium into its own process group, learns its debugging port from a file in the profile,
 * and opens one WebSocket to it. Every request then goes through command(), which sends a numbered
 * JSON message and blocks until the reply with that number comes. The constructor first creates
 * and attaches to a page, and the session id it gets back addresses the later page calls. A failed
 * start leaves page_ null and a reason in why_not_; the destructor still stops a process that is
 * running.
 */
#include "tests/accounts/headless_browser.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/server/rooms/raw_ws_client.h"

namespace fs = std::filesystem;

namespace {

std::string find_chromium() {
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (::access(p, X_OK) == 0) return p;
    return {};
}

}  // namespace

HeadlessBrowser::HeadlessBrowser(const std::string& profile_dir) {
    const std::string program = find_chromium();
    if (program.empty()) {
        why_not_ = "no Chromium installed (scripts/install-deps installs Debian's chromium)";
        return;
    }
    fs::create_directories(profile_dir);
    // Port 0 lets the system pick a free port, so the real number has to be read back from the
    // profile below.
    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--disable-gpu",
                                     "--disable-quic",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile_dir,
                                     "--remote-debugging-address=127.0.0.1",
                                     "--remote-debugging-port=0"};
    // Chromium's sandbox refuses to run as root; anyone else keeps it.
    if (::geteuid() == 0) args.push_back("--no-sandbox");
    args.push_back("about:blank");
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);  // its helpers stop with it
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // The pointers lead into the strings of args, so args must stay unchanged until execv; the
        // list ends with a null pointer, as execv requires.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid_ < 0) {
        why_not_ = "fork failed";
        return;
    }
    // The browser writes its port and endpoint path into the profile once it listens.
    const fs::path port_file = fs::path(profile_dir) / "DevToolsActivePort";
    int port = 0;
    std::string path;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // The child has been reaped, so its number may be reused; -1 keeps the destructor from
            // signalling it.
            pid_ = -1;
            why_not_ = "Chromium exited at start";
            return;
        }
        std::ifstream in(port_file);
        // Both values must be there: a file holding just "41234" fails on the path, so port goes
        // back to 0 and the next round reads again. After the loop, 0 therefore means timed out.
        if (in >> port >> path && port > 0) break;
        port = 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (port == 0) {
        why_not_ = "Chromium did not open its DevTools port within 30 s";
        return;
    }
    try {
        page_ = std::make_unique<rooms::test::RawWsClient>("127.0.0.1", static_cast<unsigned short>(port), path,
                                                           std::map<std::string, std::string>{});
    } catch (const std::exception& e) {
        why_not_ = std::string("cannot reach Chromium's DevTools: ") + e.what();
        return;
    }
    // No session exists yet, so these two go to the browser itself. With "flatten", page commands
    // share this socket and are told apart by session id.
    const auto target = command("Target.createTarget", {{"url", "about:blank"}}, false);
    const auto attached =
        command("Target.attachToTarget", {{"targetId", target.value("targetId", "")}, {"flatten", true}}, false);
    session_ = attached.value("sessionId", "");
    if (session_.empty()) {
        why_not_ = "Chromium gave no page session";
        page_.reset();
    }
}

HeadlessBrowser::~HeadlessBrowser() {
    page_.reset();
    if (pid_ > 0) {
        ::kill(-pid_, SIGTERM);
        int status = 0;
        // Up to 100 waits of 50 ms, about 5 s, for a voluntary exit. If this loop reaps the child,
        // the next waitpid returns -1 rather than 0 and the SIGKILL is skipped.
        for (int i = 0; i < 100 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (::waitpid(pid_, &status, WNOHANG) == 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
}

// Gives null without a connection, when a read yields no frame, or after 1000 frames without the
// answer; a reply lacking "result" gives an empty object.
nlohmann::json HeadlessBrowser::command(const std::string& method, nlohmann::json params, bool in_page) {
    if (!page_) return {};
    const int id = next_id_++;
    nlohmann::json msg = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (in_page) msg["sessionId"] = session_;
    page_->send_text(msg.dump());
    // Events come in between; the answer carries our id.
    for (int i = 0; i < 1000; ++i) {
        // The 15 s apply to each frame, so a stream of events can stretch one command beyond that.
        const auto frame = page_->read(std::chrono::milliseconds(15000));
        if (!frame) return {};
        const auto reply = nlohmann::json::parse(*frame, nullptr, false);
        // Events carry no id and count as 0, which never matches because numbering starts at 1.
        // Unparsable text is not an object and is passed over.
        if (reply.is_object() && reply.value("id", 0) == id) return reply.value("result", nlohmann::json::object());
    }
    return {};
}

void HeadlessBrowser::open(const std::string& url) { command("Page.navigate", {{"url", url}}); }

nlohmann::json HeadlessBrowser::evaluate(const std::string& expression) {
    const auto r = command("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    // An expression without a JSON value, such as undefined, comes back as null.
    return r.contains("result") ? r["result"].value("value", nlohmann::json()) : nlohmann::json();
}

// The limit is checked between evaluations, so a slow one can overrun it; a limit of zero returns
// empty text without asking the page.
std::string HeadlessBrowser::text_once_it_shows(const std::string& expected, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string text;
    while (std::chrono::steady_clock::now() < deadline) {
        // The body can be missing while a document loads, hence the fallback to an empty string.
        const auto v = evaluate("document.body ? document.body.innerText : ''");
        text = v.is_string() ? v.get<std::string>() : std::string();
        if (text.find(expected) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return text;
}
