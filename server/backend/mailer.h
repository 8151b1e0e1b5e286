#pragma once
// Outgoing mail of the backend (password reset links). By default each message
// is written as one .eml file into an outbox folder, for an operator's mail
// system to pick up; with an SMTP host set it is handed to that relay instead.
#include <string>

namespace backend {

struct MailSettings {
    std::string outbox_dir;   // used when smtp_host is empty
    std::string smtp_host;
    int smtp_port = 25;
    std::string from = "padlark@localhost";
};

struct Mail {
    std::string to;
    std::string subject;
    std::string body;  // plain text
};

// Delivers one message; returns an error text, empty on success. Blocking: call
// it from a worker thread.
std::string send_mail(const MailSettings& settings, const Mail& mail);

}  // namespace backend
