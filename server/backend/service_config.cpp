/*
 * Turns the loaded settings into one ServiceConfig. It starts from the struct's own defaults and,
 * for the limits read through get, passes the current value back as the fallback, so those
 * defaults are kept in service_config.h alone. A few keys name their fallback here instead. Values
 * are not clamped at this point; ServiceContext, for one, raises hash queue lengths below 1 to 1.
 */
#include "server/backend/service_config.h"

#include "platform/settings/settings.h"

#include <filesystem>

namespace backend {

ServiceConfig service_config_from_settings(const settings::Settings& s, const std::string& data_dir) {
    ServiceConfig c;
    // While this key is empty, signed_by_app refuses every call.
    c.api_key = s.get_text("app.apiKey");
    c.secret_key = s.get_text("app.secretKey");
    c.session_key = s.get_text("server.sessionKey");
    c.social_provider_key = s.get_text("server.socialProviderKey");
    c.voucher_key = s.get_text("server.voucherKey");
    // At the default of 30 days, 2592000 s, a session is renewed once less than 1296000 s are
    // left.
    c.session_seconds = s.get_int("server.sessionSeconds", c.session_seconds);
    // This also sets how long a nonce is remembered: with 300, its expiry is 301 seconds after the
    // request's own stamp.
    c.clock_skew_seconds = s.get_int("backend.clockSkewSeconds", c.clock_skew_seconds);
    c.hash_cost.ops_limit = static_cast<unsigned long long>(s.get_int("backend.hashOpsLimit", 2));
    // The setting is in KiB and the field in bytes: 19456 becomes 19922944.
    c.hash_cost.mem_limit_bytes = static_cast<std::size_t>(s.get_int("backend.hashMemLimitKiB", 19456)) * 1024u;
    c.hash_threads = static_cast<int>(s.get_int("backend.hashThreads", 0));
    // The fallback's type picks the result type, so int fields and the 64-bit login_window_seconds
    // share one helper.
    auto get = [&](const char* key, auto fallback) { return static_cast<decltype(fallback)>(s.get_int(key, fallback)); };
    c.hash_queue_logins = get("backend.hashQueueLogins", c.hash_queue_logins);
    c.hash_queue_sign_ups = get("backend.hashQueueSignUps", c.hash_queue_sign_ups);
    c.login_failures_per_name = get("backend.loginFailuresPerName", c.login_failures_per_name);
    c.login_failures_per_address = get("backend.loginFailuresPerAddress", c.login_failures_per_address);
    c.login_failures_per_name_all_addresses =
        get("backend.loginFailuresPerNameAllAddresses", c.login_failures_per_name_all_addresses);
    c.login_max_delay_seconds = get("backend.loginMaxDelaySeconds", c.login_max_delay_seconds);
    c.login_window_seconds = get("backend.loginWindowSeconds", c.login_window_seconds);
    c.sign_ups_per_address = get("backend.signUpsPerAddress", c.sign_ups_per_address);
    c.reset_requests_per_name = get("backend.resetRequestsPerName", c.reset_requests_per_name);
    c.reset_requests_per_address = get("backend.resetRequestsPerAddress", c.reset_requests_per_address);
    c.reset_link_seconds = get("backend.resetLinkSeconds", c.reset_link_seconds);
    // BackendService::set_public_url may replace this after start.
    c.public_url = s.get_text("backend.publicUrl");
    c.mail.outbox_dir = s.get_text("backend.outboxDir");
    // Without a setting the outbox lies under the data directory: a data_dir of "data" gives
    // "data/outbox", joined with the platform's separator.
    if (c.mail.outbox_dir.empty()) c.mail.outbox_dir = (std::filesystem::path(data_dir) / "outbox").string();
    c.mail.smtp_host = s.get_text("backend.smtpHost");
    c.mail.smtp_port = static_cast<int>(s.get_int("backend.smtpPort", 25));
    c.mail.from = s.get_text("backend.mailFrom", c.mail.from);
    c.queue_max_messages = get("backend.queueMaxMessages", c.queue_max_messages);
    c.queue_max_per_sender = get("backend.queueMaxPerSender", c.queue_max_per_sender);
    c.queue_max_wait_ms = get("backend.queueMaxWaitMs", c.queue_max_wait_ms);
    c.max_open_waits = get("backend.maxOpenWaits", c.max_open_waits);
    c.max_waits_per_user = get("backend.maxWaitsPerUser", c.max_waits_per_user);
    c.max_waits_per_address = get("backend.maxWaitsPerAddress", c.max_waits_per_address);
    c.max_document_bytes = get("backend.maxDocumentBytes", c.max_document_bytes);
    c.max_json_depth = get("backend.maxJsonDepth", c.max_json_depth);
    c.max_remembered_nonces = static_cast<std::size_t>(
        s.get_int("backend.maxRememberedNonces", static_cast<long long>(c.max_remembered_nonces)));
    c.session_check_seconds = get("backend.sessionCheckSeconds", c.session_check_seconds);
    return c;
}

}  // namespace backend
