/*
 * Listens on a PostgreSQL channel from a thread of its own and passes the queue names that other
 * stores announce to a callback, which runs on that thread. The thread starts in the constructor,
 * reconnects after faults until the destructor stops it, and hands each payload through Receiver
 * to heard, which filters out this store's own.
 */
#include "server/backend/postgresql_send_listener.h"

#include <pqxx/pqxx>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>

namespace backend {
namespace {

class Receiver final : public pqxx::notification_receiver {
public:
    Receiver(pqxx::connection_base& c, const std::string& channel, SendListener& owner)
        : pqxx::notification_receiver(c, channel), owner_(owner) {}
    void operator()(const std::string& payload, int) override { owner_.heard(payload); }

private:
    SendListener& owner_;
};

}  // namespace

std::string send_channel(const std::string& schema) {
    // FNV-1a: the same in every process and build.
    std::uint64_t h = 1469598103934665603ULL;
    // Goes through unsigned char so that bytes above 127 hash alike whether plain char is signed
    // or not.
    for (unsigned char c : schema) h = (h ^ c) * 1099511628211ULL;
    // Sixteen hex digits and the terminator. With the 13-character prefix the name has 29
    // characters, well within PostgreSQL's 63-byte identifier limit.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("padlark_sent_") + hex;
}

SendListener::SendListener(PostgresqlStoreOptions options, std::string channel, std::string own_tag, Sent sent)
    : options_(std::move(options)),
      channel_(std::move(channel)),
      own_tag_(std::move(own_tag)),
      sent_(std::move(sent)),
      thread_([this] { run(); }) {}

SendListener::~SendListener() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
}

void SendListener::heard(const std::string& payload) {
    const auto newline = payload.find('\n');
    if (newline == std::string::npos) return;
    if (payload.compare(0, newline, own_tag_) == 0) return;  // this process woke its own waits already
    // Splits at the first newline: "ab\njobs" from another store reports "jobs".
    sent_(payload.substr(newline + 1));
}

void SendListener::run() {
    bool missed = false;
    while (!stopping_) {
        try {
            pqxx::connection c(options_.connection);
            // Declared after the connection so that it is destroyed first. It is listening before
            // the "" below is reported, so no send falls between the two.
            Receiver receiver(c, channel_, *this);
            if (missed) {
                spdlog::info("backend store (PostgreSQL): hearing other processes' sends again");
                sent_("");
                missed = false;
            }
            while (!stopping_) c.await_notification(0, 250000);
            return;
        } catch (const std::exception& e) {
            // Warns once per outage, not on each retry.
            if (!missed) spdlog::warn("backend store (PostgreSQL): sends of other processes not heard: {}", e.what());
            missed = true;
        }
        for (int i = 0; i < 10 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace backend
