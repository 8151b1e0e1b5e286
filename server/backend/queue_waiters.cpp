/*
 * Parks callbacks per queue and runs each parked one once: on a notify, on a stop or, from a
 * single timer thread, at its deadline. A caller reads the version, looks for messages, then hands
 * that version to wait, which parks the callback only if nothing changed in between. One mutex
 * guards the waiters, their deadline index, the counts and the versions. Callbacks are moved out
 * under the lock and run after its release, because they may call version and wait again, which
 * take the same mutex.
 */
#include "server/backend/queue_waiters.h"

#include <vector>

namespace backend {

// thread_ is declared last, so the mutex, the maps and the limits exist before run starts using
// them.
QueueWaiters::QueueWaiters(int max_total, int max_per_user, int max_per_address)
    : max_total_(max_total), max_per_user_(max_per_user), max_per_address_(max_per_address), thread_([this] { run(); }) {}

QueueWaiters::~QueueWaiters() { stop(); }

void QueueWaiters::stop() {
    std::vector<Wake> wakes;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& [id, w] : waiters_) wakes.push_back(std::move(w.wake));
        waiters_.clear();
        by_deadline_.clear();
    }
    cv_.notify_all();
    // The mutex must be free here, since run takes it again before it sees stopping_. A later
    // call, such as the destructor's, finds nothing left to join.
    if (thread_.joinable()) thread_.join();
    for (auto& w : wakes) w();
}

std::uint64_t QueueWaiters::version(const std::string& queue) {
    std::lock_guard lock(mutex_);
    const auto it = versions_.find(queue);
    // Three sends at epoch 2 give version 5; a notify_all makes it 6 without touching the queue's
    // entry.
    return epoch_ + (it == versions_.end() ? 0 : it->second);
}

bool QueueWaiters::wait(const std::string& queue, const std::string& user, const std::string& address,
                        std::uint64_t seen_version, Clock::time_point deadline, Wake wake) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        const auto v = versions_.find(queue);
        const std::uint64_t current = epoch_ + (v == versions_.end() ? 0 : v->second);
        if (current == seen_version) {
            if (static_cast<int>(waiters_.size()) >= max_total_) return false;
            if (const auto u = per_user_.find(user); u != per_user_.end() && u->second >= max_per_user_) return false;
            if (const auto a = per_address_.find(address); a != per_address_.end() && a->second >= max_per_address_)
                return false;
            // A first wait has no count entry and passes both lookups above, so a limit of zero is
            // caught here.
            if (max_per_user_ <= 0 || max_per_address_ <= 0) return false;
            const std::uint64_t id = next_id_++;
            waiters_.emplace(id, Waiter{queue, user, address, deadline, std::move(wake)});
            by_deadline_.emplace(deadline, id);
            ++per_user_[user];
            ++per_address_[address];
            // The timer may be sleeping towards a later deadline, or with none at all; it has to
            // look at the earliest one again.
            cv_.notify_one();
            return true;
        }
    }
    // A message came in while the caller was looking: try again at once.
    wake();
    return true;
}

void QueueWaiters::remove_locked(std::uint64_t id) {
    const auto it = waiters_.find(id);
    if (it == waiters_.end()) return;
    if (--per_user_[it->second.user] <= 0) per_user_.erase(it->second.user);
    if (--per_address_[it->second.address] <= 0) per_address_.erase(it->second.address);
    // Waiters can share a deadline, so the id picks the right entry among equal keys.
    for (auto d = by_deadline_.lower_bound(it->second.deadline); d != by_deadline_.end() && d->first == it->second.deadline;
         ++d) {
        if (d->second == id) {
            by_deadline_.erase(d);
            break;
        }
    }
    waiters_.erase(it);
}

void QueueWaiters::notify(const std::string& queue) {
    std::vector<Wake> wakes;
    {
        std::lock_guard lock(mutex_);
        ++versions_[queue];
        // Bound the map. Clearing it while no one waits loses nothing: a stale
        // version seen by a caller only makes its wait retry at once.
        if (versions_.size() > 100000 && waiters_.empty()) versions_.clear();
        std::vector<std::uint64_t> ids;
        for (const auto& [id, w] : waiters_)
            if (w.queue == queue) ids.push_back(id);
        // The ids were gathered first because remove_locked erases from the map that loop walks.
        // The callback is moved out before its waiter is destroyed.
        for (auto id : ids) {
            wakes.push_back(std::move(waiters_[id].wake));
            remove_locked(id);
        }
    }
    for (auto& w : wakes) w();
}

void QueueWaiters::notify_all() {
    std::vector<Wake> wakes;
    {
        std::lock_guard lock(mutex_);
        ++epoch_;
        for (auto& [id, w] : waiters_) wakes.push_back(std::move(w.wake));
        waiters_.clear();
        by_deadline_.clear();
        per_user_.clear();
        per_address_.clear();
    }
    for (auto& w : wakes) w();
}

int QueueWaiters::open_waits() {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
}

void QueueWaiters::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (by_deadline_.empty()) {
            cv_.wait(lock);
            continue;
        }
        const auto next = by_deadline_.begin()->first;
        if (Clock::now() < next) {
            // The loop starts over after every wake, so a spurious one or a new earlier deadline
            // needs no special case.
            cv_.wait_until(lock, next);
            continue;
        }
        std::vector<Wake> wakes;
        while (!by_deadline_.empty() && by_deadline_.begin()->first <= Clock::now()) {
            const auto id = by_deadline_.begin()->second;
            wakes.push_back(std::move(waiters_[id].wake));
            remove_locked(id);
        }
        lock.unlock();
        for (auto& w : wakes) w();
        lock.lock();
    }
}

}  // namespace backend
