#pragma once
// The backend's operations: users, documents, scoreboards, buddies and groups,
// pull queues, timers, push and the social link. Each request is checked at the
// edge (key pair signature, session, typed fields, limits) and refused there
// with the protocol's error code; what passes becomes one store transaction, and
// the reply goes out once that transaction is durable.
#include "server/backend/http_types.h"
#include "server/backend/mailer.h"
#include "server/backend/password_hasher.h"
#include "server/backend/store.h"

#include <cstdint>
#include <memory>
#include <string>

namespace settings {
class Settings;
}

namespace backend {

struct ServiceConfig {
    std::string api_key;
    std::string secret_key;
    std::string session_key;                    // signs session tokens; never the app's secretKey
    std::string social_provider_key;            // checks social access tokens
    std::int64_t session_seconds = 30 * 86400;  // a session's life; renewed past half of it
    std::int64_t clock_skew_seconds = 300;      // accepted distance of a request's timestamp
    HashCost hash_cost;
    int hash_threads = 0;  // 0: one per core
    // Failed logins allowed per user name and per address within the window.
    int login_failures_per_name = 5;
    int login_failures_per_address = 20;
    std::int64_t login_window_seconds = 300;
    int reset_requests_per_name = 5;  // per window of one hour
    std::int64_t reset_link_seconds = 3600;
    std::string public_url;  // base of reset links, e.g. http://host:8420
    MailSettings mail;
    int queue_max_messages = 100;
    std::int64_t queue_max_expiry_ms = 7LL * 86400 * 1000;
    std::int64_t queue_max_wait_ms = 30000;
    int max_open_waits = 1024;
    int max_waits_per_user = 16;
    int max_find_results = 100;
    int max_document_bytes = 32 * 1024;
};

// Reads the [backend] and [server] settings; `data_dir` holds the outbox default.
ServiceConfig service_config_from_settings(const settings::Settings& settings, const std::string& data_dir);

class BackendService {
public:
    BackendService(ServiceConfig config, std::shared_ptr<Store> store);
    ~BackendService();
    BackendService(const BackendService&) = delete;
    BackendService& operator=(const BackendService&) = delete;

    // Handles one request; `respond` is called exactly once, possibly on another thread.
    void handle(HttpRequest request, Responder respond);

    // Sets the base address of reset links when it became known after start.
    void set_public_url(std::string url);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace backend
