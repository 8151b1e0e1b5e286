/*
 * Delivers one message by one of two paths, chosen by whether an SMTP host is set. Both use the
 * text built by compose: write_outbox puts it into a file, while send_smtp hands it to the relay
 * over a blocking socket that lives for that one message. Failures travel back as short texts to
 * send_mail's caller, and an empty text means success.
 */
#include "server/backend/mailer.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>

namespace backend {
namespace {

// Header values come from stored data: strip line breaks so nothing can add headers.
std::string header_safe(const std::string& v) {
    std::string out;
    for (char c : v)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

std::string compose(const MailSettings& s, const Mail& m) {
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S +0000", &tm);
    std::string text = "From: " + header_safe(s.from) + "\r\nTo: " + header_safe(m.to) + "\r\nSubject: " +
                       header_safe(m.subject) + "\r\nDate: " + date +
                       "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    // Normalise line ends and dot-stuff for SMTP's DATA.
    std::string line;
    // The index runs one past the end so that the last line is written even without a final
    // newline: "a\n.b" becomes "a\r\n..b\r\n". The result therefore ends in CRLF for every body,
    // an empty one included, and send_smtp relies on that.
    for (std::size_t i = 0; i <= m.body.size(); ++i) {
        if (i == m.body.size() || m.body[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line[0] == '.') line.insert(line.begin(), '.');
            text += line + "\r\n";
            line.clear();
        } else {
            line += m.body[i];
        }
    }
    return text;
}

std::string write_outbox(const MailSettings& s, const Mail& m) {
    std::error_code ec;
    std::filesystem::create_directories(s.outbox_dir, ec);
    if (ec) return "cannot create outbox " + s.outbox_dir;
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // Time, process id and a per-process counter together keep names apart, even for two mails
    // written by one process in the same millisecond.
    const std::string base = std::to_string(stamp) + "-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter.fetch_add(1));
    // The message is written under a hidden .tmp name in the same folder and renamed once
    // complete, so whoever collects .eml files does not meet half a message.
    const auto tmp = std::filesystem::path(s.outbox_dir) / ("." + base + ".tmp");
    const auto final_path = std::filesystem::path(s.outbox_dir) / (base + ".eml");
    {
        std::ofstream out(tmp, std::ios::binary);
        if (!out) return "cannot write to the outbox";
        out << compose(s, m);
        // Flushing here brings a write error, such as a full disk, to the check below; the
        // destructor would swallow it.
        out.flush();
        if (!out) return "cannot write to the outbox";
    }
    // The link inside is a credential: only the server's user may read it.
    ::chmod(tmp.c_str(), 0600);
    std::filesystem::rename(tmp, final_path, ec);
    return ec ? "cannot move mail into the outbox" : std::string();
}

class SmtpSession {
public:
    ~SmtpSession() {
        if (fd_ >= 0) ::close(fd_);
    }
    std::string connect(const std::string& host, int port) {
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res)
            return "cannot resolve the SMTP host";
        // Tries the resolved addresses in turn. Afterwards fd_ is the first socket that connected,
        // or -1 when none did.
        for (addrinfo* a = res; a; a = a->ai_next) {
            fd_ = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (fd_ < 0) continue;
            // Ten seconds per send or receive: a silent relay makes the call fail instead of
            // holding the worker thread for good.
            timeval tv{10, 0};
            setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            if (::connect(fd_, a->ai_addr, a->ai_addrlen) == 0) break;
            ::close(fd_);
            fd_ = -1;
        }
        freeaddrinfo(res);
        return fd_ < 0 ? "cannot connect to the SMTP host" : std::string();
    }
    // Reads one (possibly multi-line) reply; returns its code or 0.
    int reply() {
        std::string line;
        for (;;) {
            char c;
            if (::recv(fd_, &c, 1, 0) != 1) return 0;
            if (c != '\n') {
                line += c;
                continue;
            }
            // A dash after the code means more lines follow: "250-SIZE" is dropped, and a later
            // "250 OK" gives 250.
            if (line.size() >= 4 && line[3] == '-') {
                line.clear();
                continue;
            }
            return line.size() >= 3 ? std::atoi(line.substr(0, 3).c_str()) : 0;
        }
    }
    bool send(const std::string& text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const auto n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Only the first digit of the code is compared, so 250 and 251 both match 2. A failed read
    // yields 0, which matches no class expected here.
    bool command(const std::string& text, int expect) { return send(text + "\r\n") && reply() / 100 == expect; }

private:
    int fd_ = -1;
};

std::string send_smtp(const MailSettings& s, const Mail& m) {
    SmtpSession smtp;
    if (auto err = smtp.connect(s.smtp_host, s.smtp_port); !err.empty()) return err;
    if (smtp.reply() / 100 != 2) return "SMTP greeting refused";
    if (!smtp.command("HELO padlark", 2)) return "SMTP HELO refused";
    if (!smtp.command("MAIL FROM:<" + header_safe(s.from) + ">", 2)) return "SMTP sender refused";
    if (!smtp.command("RCPT TO:<" + header_safe(m.to) + ">", 2)) return "SMTP recipient refused";
    if (!smtp.command("DATA", 3)) return "SMTP DATA refused";
    // The composed text ends in CRLF, so this dot and the CRLF added by command form the lone-dot
    // line that ends DATA.
    if (!smtp.command(compose(s, m) + ".", 2)) return "SMTP message refused";
    // The relay has already accepted the message, so the outcome of QUIT is ignored.
    smtp.command("QUIT", 2);
    return {};
}

}  // namespace

std::string send_mail(const MailSettings& settings, const Mail& mail) {
    return settings.smtp_host.empty() ? write_outbox(settings, mail) : send_smtp(settings, mail);
}

}  // namespace backend
