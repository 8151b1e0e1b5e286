/*
 * Both classes keep a deque of failure times per key, oldest first, and drop expired ones from the
 * front as keys are used, so no timer is needed. FailureLimiter compares the failures left in the
 * window with its maximum. AttemptCounter adds the attempts still running, so each begin or
 * successful try_begin needs one matching end. The caller passes the time, in the unit of the
 * window, and it should not run backwards.
 */
#include "server/backend/rate_limiter.h"

namespace backend {

// A failure exactly one window old is dropped: with a window of 60 and now at 100, time 40 goes
// and 41 stays.
void FailureLimiter::prune(std::deque<std::int64_t>& times, std::int64_t now) const {
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

bool FailureLimiter::blocked(const std::string& key, std::int64_t now) {
    // A maximum of zero or less turns the limiter off; record then stores nothing either.
    if (max_ <= 0) return false;
    std::lock_guard lock(mutex_);
    const auto it = failures_.find(key);
    if (it == failures_.end()) return false;
    prune(it->second, now);
    return static_cast<int>(it->second.size()) >= max_;
}

void FailureLimiter::record(const std::string& key, std::int64_t now) {
    if (max_ <= 0) return;
    std::lock_guard lock(mutex_);
    // Forget keys whose window has passed, now and then, so the map stays small.
    if (now - last_sweep_ > window_) {
        for (auto it = failures_.begin(); it != failures_.end();) {
            prune(it->second, now);
            it = it->second.empty() ? failures_.erase(it) : std::next(it);
        }
        last_sweep_ = now;
    }
    auto& times = failures_[key];
    prune(times, now);
    times.push_back(now);
    while (static_cast<int>(times.size()) > max_) times.pop_front();
}

void FailureLimiter::clear(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

}  // namespace backend

namespace backend {

void AttemptCounter::prune(Entry& e, std::int64_t now) const {
    while (!e.failures.empty() && e.failures.front() <= now - window_) e.failures.pop_front();
}

AttemptCounter::Counts AttemptCounter::counts(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return {};
    prune(it->second, now);
    return {it->second.running, static_cast<int>(it->second.failures.size())};
}

bool AttemptCounter::try_begin(const std::string& key, int limit, std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto& e = entries_[key];
    prune(e, now);
    // With a limit of 5, two running and three failed attempts refuse the next; once a running one
    // succeeds, the sum is 4 and another may begin.
    if (e.running + static_cast<int>(e.failures.size()) >= limit) {
        // The lookup above creates an entry for an unknown key, so a refusal at limit 0 must not
        // leave it behind.
        if (e.running == 0 && e.failures.empty()) entries_.erase(key);
        return false;
    }
    ++e.running;
    return true;
}

void AttemptCounter::begin(const std::string& key) {
    std::lock_guard lock(mutex_);
    ++entries_[key].running;
}

void AttemptCounter::end(const std::string& key, bool failed, std::int64_t now) {
    std::lock_guard lock(mutex_);
    // Forget idle keys whose window has passed, now and then, so the map stays small.
    if (now - last_sweep_ > window_) {
        // Entries with running attempts survive the sweep, or their count would be lost.
        for (auto it = entries_.begin(); it != entries_.end();) {
            prune(it->second, now);
            it = it->second.failures.empty() && it->second.running == 0 && it->first != key ? entries_.erase(it)
                                                                                            : std::next(it);
        }
        last_sweep_ = now;
    }
    auto& e = entries_[key];
    if (e.running > 0) --e.running;
    prune(e, now);
    if (failed) {
        e.failures.push_back(now);
        // More than this many are never needed to decide anything.
        while (e.failures.size() > 1024) e.failures.pop_front();
    }
    if (e.failures.empty() && e.running == 0) entries_.erase(key);
}

void AttemptCounter::clear_failures(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end()) return;
    it->second.failures.clear();
    // While attempts run the entry stays, since their end still has to lower the count.
    if (it->second.running == 0) entries_.erase(it);
}

}  // namespace backend
