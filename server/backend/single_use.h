#pragma once
// Ids that may be taken once each while they are valid (voucher ids). An id is
// remembered until its expiry; after that the thing it names is refused for
// its age anyway, so forgetting it loses nothing. Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace backend {

class SingleUse {
public:
    // True the first time `id` is taken; false for every later try before `expires_at`.
    bool take(const std::string& id, std::int64_t expires_at, std::int64_t now) {
        std::lock_guard lock(mutex_);
        while (!by_expiry_.empty() && by_expiry_.begin()->first < now) {
            taken_.erase(by_expiry_.begin()->second);
            by_expiry_.erase(by_expiry_.begin());
        }
        if (!taken_.emplace(id, expires_at).second) return false;
        by_expiry_.emplace(expires_at, id);
        return true;
    }

private:
    std::mutex mutex_;
    std::unordered_map<std::string, std::int64_t> taken_;
    std::multimap<std::int64_t, std::string> by_expiry_;
};

}  // namespace backend
