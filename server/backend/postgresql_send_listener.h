#pragma once
// Hears the queue sends that other processes make on one PostgreSQL store, so
// that a receive waiting in this process wakes at once instead of at the end of
// its wait. Every message sent notifies the store's channel when its
// transaction commits (payload: the sending store's tag, a newline, the queue);
// the listener keeps a connection of its own LISTENing there and reports each
// queue named by another store. Its connection may break (the server
// restarted): once it is back it reports "" (sends may have been missed).
#include "server/backend/postgresql_store.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace backend {

// The channel of a schema's sends: a fixed-length name whatever the schema's.
std::string send_channel(const std::string& schema);

class SendListener {
public:
    using Sent = std::function<void(const std::string& queue)>;
    SendListener(PostgresqlStoreOptions options, std::string channel, std::string own_tag, Sent sent);
    ~SendListener();  // stops
    SendListener(const SendListener&) = delete;
    SendListener& operator=(const SendListener&) = delete;

    // A notification's payload arrived.
    void heard(const std::string& payload);

private:
    void run();

    PostgresqlStoreOptions options_;
    std::string channel_;
    std::string own_tag_;
    Sent sent_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace backend
