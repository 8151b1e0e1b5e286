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
    int hash_threads = 0;  // 0: as many as memory bandwidth serves (hash_threads_for_bandwidth), at most one per core
    // Hash jobs waiting at most; past that a call is refused as busy at once.
    int hash_queue_logins = 256;
    int hash_queue_sign_ups = 64;
    // Logins within the window: failures (and attempts still running) of one
    // name from one address before that pair is refused; of one address over
    // all names, and of one name over all addresses, before each further try
    // waits (a delay, not a block: other players behind a shared address, and
    // the owner of a name someone guesses at, still sign in).
    int login_failures_per_name = 5;
    int login_failures_per_address = 20;
    int login_failures_per_name_all_addresses = 50;
    int login_max_delay_seconds = 10;
    std::int64_t login_window_seconds = 300;
    int sign_ups_per_address = 10;  // per window of one hour
    int reset_requests_per_name = 5;  // per window of one hour
    int reset_requests_per_address = 20;
    std::int64_t reset_link_seconds = 3600;
    std::string public_url;  // base of reset links, e.g. http://host:8420
    MailSettings mail;
    int queue_max_messages = 100;
    int queue_max_per_sender = 10;  // live messages of one sender in another player's queue
    std::int64_t queue_max_expiry_ms = 7LL * 86400 * 1000;
    std::int64_t queue_max_wait_ms = 30000;
    int max_open_waits = 4096;
    int max_waits_per_user = 4;
    int max_waits_per_address = 64;
    int max_find_results = 100;
    int max_document_bytes = 32 * 1024;
    int max_json_depth = 32;                      // nesting of any request body
    std::size_t max_remembered_nonces = 1000000;  // a process's own replay memory (see once_memory.h)
    int session_check_seconds = 2;  // how long a user's session generation is cached
};

// Reads the [backend] and [server] settings; `data_dir` holds the outbox default.
ServiceConfig service_config_from_settings(const settings::Settings& settings, const std::string& data_dir);

}  // namespace backend
