#include "server/backend/rate_limiter.h"

namespace backend {

void FailureLimiter::prune(std::deque<std::int64_t>& times, std::int64_t now) const {
    while (!times.empty() && times.front() <= now - window_) times.pop_front();
}

bool FailureLimiter::blocked(const std::string& key, std::int64_t now) {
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
