#include "server/backend/service_context.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace backend {

using protocol::ErrorCode;
namespace f = protocol::field;

std::int64_t now_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

ServiceContext::ServiceContext(ServiceConfig config, std::shared_ptr<Store> store)
    : config_(std::move(config)),
      store_(std::move(store)),
      hash_pool_(std::make_unique<WorkerPool>(
          config_.hash_threads > 0 ? config_.hash_threads
                                   : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())))),
      mail_pool_(std::make_unique<WorkerPool>(1)),
      waiters_(std::make_unique<QueueWaiters>(config_.max_open_waits, config_.max_waits_per_user)) {}

void ServiceContext::write(const CallPtr& call, std::function<void(StoreTxn&, Outcome&)> work) {
    auto outcome = std::make_shared<Outcome>();
    store_->write([work = std::move(work), outcome](StoreTxn& t) { work(t, *outcome); },
                  [call, outcome](bool committed) {
                      if (!committed) return call->fail(ErrorCode::InternalError);
                      if (outcome->code != ErrorCode::None) return call->fail(outcome->code, outcome->message);
                      if (outcome->after) outcome->after();
                      call->reply(std::move(outcome->body));
                  });
}

void ServiceContext::read(const CallPtr& call, const std::function<void(StoreTxn&, Outcome&)>& work) {
    Outcome outcome;
    if (!store_->read([&](StoreTxn& t) { work(t, outcome); })) return call->fail(ErrorCode::InternalError);
    if (outcome.code != ErrorCode::None) return call->fail(outcome.code, outcome.message);
    call->reply(std::move(outcome.body));
}

std::string ServiceContext::issue_session(const std::string& user, json& reply) const {
    const std::int64_t expires = now_s() + config_.session_seconds;
    std::string token = protocol::issue_session_token(user, expires, config_.session_key);
    reply[f::kSession] = token;
    reply[f::kSessionExpires] = expires;
    return token;
}

std::string ServiceContext::public_url() {
    std::lock_guard lock(url_mutex_);
    return config_.public_url;
}

void ServiceContext::set_public_url(std::string url) {
    std::lock_guard lock(url_mutex_);
    config_.public_url = std::move(url);
}

void ServiceContext::shut_down() {
    hash_pool_.reset();
    store_->close();
    mail_pool_.reset();
    waiters_->stop();
}

}  // namespace backend
