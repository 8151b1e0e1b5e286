#include "server/backend/service_config.h"

#include "platform/settings/settings.h"

#include <filesystem>

namespace backend {

ServiceConfig service_config_from_settings(const settings::Settings& s, const std::string& data_dir) {
    ServiceConfig c;
    c.api_key = s.get_text("app.apiKey");
    c.secret_key = s.get_text("app.secretKey");
    c.session_key = s.get_text("server.sessionKey");
    c.social_provider_key = s.get_text("server.socialProviderKey");
    c.voucher_key = s.get_text("server.voucherKey");
    c.session_seconds = s.get_int("server.sessionSeconds", c.session_seconds);
    c.clock_skew_seconds = s.get_int("backend.clockSkewSeconds", c.clock_skew_seconds);
    c.hash_cost.ops_limit = static_cast<unsigned long long>(s.get_int("backend.hashOpsLimit", 2));
    c.hash_cost.mem_limit_bytes = static_cast<std::size_t>(s.get_int("backend.hashMemLimitKiB", 65536)) * 1024u;
    c.hash_threads = static_cast<int>(s.get_int("backend.hashThreads", 0));
    c.login_failures_per_name = static_cast<int>(s.get_int("backend.loginFailuresPerName", c.login_failures_per_name));
    c.login_failures_per_address =
        static_cast<int>(s.get_int("backend.loginFailuresPerAddress", c.login_failures_per_address));
    c.login_window_seconds = s.get_int("backend.loginWindowSeconds", c.login_window_seconds);
    c.reset_requests_per_name = static_cast<int>(s.get_int("backend.resetRequestsPerName", c.reset_requests_per_name));
    c.reset_link_seconds = s.get_int("backend.resetLinkSeconds", c.reset_link_seconds);
    c.public_url = s.get_text("backend.publicUrl");
    c.mail.outbox_dir = s.get_text("backend.outboxDir");
    if (c.mail.outbox_dir.empty()) c.mail.outbox_dir = (std::filesystem::path(data_dir) / "outbox").string();
    c.mail.smtp_host = s.get_text("backend.smtpHost");
    c.mail.smtp_port = static_cast<int>(s.get_int("backend.smtpPort", 25));
    c.mail.from = s.get_text("backend.mailFrom", c.mail.from);
    c.queue_max_messages = static_cast<int>(s.get_int("backend.queueMaxMessages", c.queue_max_messages));
    c.queue_max_wait_ms = s.get_int("backend.queueMaxWaitMs", c.queue_max_wait_ms);
    c.max_open_waits = static_cast<int>(s.get_int("backend.maxOpenWaits", c.max_open_waits));
    c.max_waits_per_user = static_cast<int>(s.get_int("backend.maxWaitsPerUser", c.max_waits_per_user));
    c.max_document_bytes = static_cast<int>(s.get_int("backend.maxDocumentBytes", c.max_document_bytes));
    return c;
}

}  // namespace backend
