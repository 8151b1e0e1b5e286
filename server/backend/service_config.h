#pragma once
// The backend service's settings: keys, session life, limits and the costs of
// password hashing, read from the [app], [backend] and [server] settings.
#include "server/backend/mailer.h"
#include "server/backend/password_hasher.h"

#include <cstdint>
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
    std::string voucher_key;                    // checks the room service's vouchers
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

}  // namespace backend
