/*
 * Carries a call's work to the store and its result back as the reply. The work fills an Outcome
 * with a body or a refusal; write and change_document reply from a callback once the store
 * reports, while read replies before it returns. Beside that path lies a short-lived cache of
 * session generations, fed by store reads and by newly issued sessions.
 */
#include "server/backend/service_context.h"

#include "server/backend/password_hasher.h"
#include "server/backend/user_names.h"

#include <spdlog/spdlog.h>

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

const char* const kNotWritten = "the store failed; nothing was written";

// Users are matched by key, so the row's name may be spelled differently from the one asked for; a
// caller that needs the exact name must compare it.
std::optional<UserRow> find_user(StoreTxn& t, const std::string& name) {
    const std::string key = user_name_key(name);
    if (key.empty()) return std::nullopt;
    return t.find_user_by_key(key);
}

// hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. The callback
// given to the store holds a plain pointer to the waiters, so they must exist until the store is
// closed.
ServiceContext::ServiceContext(ServiceConfig config, std::shared_ptr<Store> store)
    : config_(std::move(config)),
      store_(std::move(store)),
      hash_pool_(std::make_unique<HashPool>(
          config_.hash_threads > 0
              ? config_.hash_threads
              : hash_threads_for_bandwidth(config_.hash_cost,
                                           static_cast<int>(std::max(1u, std::thread::hardware_concurrency()))),
          static_cast<std::size_t>(std::max(1, config_.hash_queue_logins)),
          static_cast<std::size_t>(std::max(1, config_.hash_queue_sign_ups)))),
      mail_pool_(std::make_unique<WorkerPool>(1)),
      delays_(std::make_unique<DelayLine>()),
      waiters_(std::make_unique<QueueWaiters>(config_.max_open_waits, config_.max_waits_per_user,
                                              config_.max_waits_per_address)) {
    // Sends through the other processes on a shared store wake this process's waits too.
    store_->watch_sends([waiters = waiters_.get()](const std::string& queue) {
        if (queue.empty()) waiters->notify_all();
        else waiters->notify(queue);
    });
    if (config_.hash_threads <= 0)
        spdlog::info("backend: {} password hashes at once ({} passes, {} KiB each), as memory bandwidth serves",
                     hash_pool_->threads(), config_.hash_cost.ops_limit, config_.hash_cost.mem_limit_bytes / 1024);
}

namespace {

// The reply to a write once the store has kept it (or not).
std::function<void(bool)> reply_when_done(const CallPtr& call, const std::shared_ptr<Outcome>& outcome) {
    // The after hook runs only for work that was kept and not refused, and before the reply. The
    // body is moved out, so the callback can serve its call only once.
    return [call, outcome](bool committed) {
        if (!committed) return call->fail(ErrorCode::InternalError, kNotWritten);
        if (outcome->code != ErrorCode::None) return call->fail(outcome->code, outcome->message);
        if (outcome->after) outcome->after();
        call->reply(std::move(outcome->body));
    };
}

}  // namespace

void ServiceContext::write(const CallPtr& call, std::function<void(StoreTxn&, Outcome&)> work) {
    auto outcome = std::make_shared<Outcome>();
    store_->write([work = std::move(work), outcome](StoreTxn& t) { work(t, *outcome); }, reply_when_done(call, outcome));
}

// The change may run more than once, so effects outside the Outcome belong in its after hook,
// which waits for the commit.
void ServiceContext::change_document(
    const CallPtr& call, const std::string& database, const std::string& collection, std::int64_t id,
    std::function<std::optional<DocumentChange>(const std::optional<std::string>&, Outcome&)> change) {
    auto outcome = std::make_shared<Outcome>();
    store_->change_document(
        database, collection, id,
        [change = std::move(change), outcome](const std::optional<std::string>& body) {
            *outcome = Outcome{};  // a run again after a race starts from nothing
            return change(body, *outcome);
        },
        reply_when_done(call, outcome));
}

// Outcome is a local used by reference, so the store has to run the work before its read returns.
// An after hook is not run on this path.
void ServiceContext::read(const CallPtr& call, const std::function<void(StoreTxn&, Outcome&)>& work) {
    Outcome outcome;
    if (!store_->read([&](StoreTxn& t) { work(t, outcome); })) return call->fail(ErrorCode::InternalError);
    if (outcome.code != ErrorCode::None) return call->fail(outcome.code, outcome.message);
    call->reply(std::move(outcome.body));
}

std::string ServiceContext::issue_session(const std::string& user, std::int64_t generation, json& reply) {
    const std::int64_t expires = now_s() + config_.session_seconds;
    std::string token = protocol::issue_session_token(user, expires, config_.session_key, generation);
    remember_generation(user, generation);
    reply[f::kSession] = token;
    reply[f::kSessionExpires] = expires;
    return token;
}

// With a cache time of 2, a value read at second 100 still serves at 101 and is read anew at 102,
// so a raise made by another process can go unseen that long. No value means the store failed or
// no user has exactly this name; check_session then drops the session.
std::optional<std::int64_t> ServiceContext::session_generation(const std::string& user) {
    const auto now = now_s();
    {
        std::lock_guard lock(generations_mutex_);
        const auto it = generations_.find(user);
        if (it != generations_.end() && now - it->second.read_at < config_.session_check_seconds)
            return it->second.generation;
    }
    std::optional<UserRow> row;
    if (!store_->read([&](StoreTxn& t) { row = find_user(t, user); })) return std::nullopt;
    if (!row || row->name != user) return std::nullopt;
    remember_generation(user, row->session_generation);
    return row->session_generation;
}

void ServiceContext::remember_generation(const std::string& user, std::int64_t generation) {
    std::lock_guard lock(generations_mutex_);
    // A cache, not a record: dropping it all now and then only costs reads.
    if (generations_.size() > 200000) generations_.clear();
    // With 5 cached at second 100 and a cache time of 2, a late 4 is dropped at 101 but taken at
    // 102.
    auto& entry = generations_[user];
    // Never step back to an older generation read before a raise.
    if (generation >= entry.generation || now_s() - entry.read_at >= config_.session_check_seconds)
        entry = {generation, now_s()};
}

// Returns a copy made under the lock that set_public_url also takes; read the address here, not
// through config().
std::string ServiceContext::public_url() {
    std::lock_guard lock(url_mutex_);
    return config_.public_url;
}

void ServiceContext::set_public_url(std::string url) {
    std::lock_guard lock(url_mutex_);
    config_.public_url = std::move(url);
}

// The store closes while the mail pool and the waiters still exist, since its last callbacks may
// run after hooks or notify the waiters. Both pools are null afterwards, so no new call may come
// in once this has begun.
void ServiceContext::shut_down() {
    delays_->stop();
    hash_pool_.reset();
    store_->close();
    mail_pool_.reset();
    waiters_->stop();
}

}  // namespace backend
