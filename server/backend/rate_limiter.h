#pragma once
// Counts failures per key (a user name or an address) in a sliding window and
// says when a key has used up its allowance. Thread-safe.
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace backend {

class FailureLimiter {
public:
    FailureLimiter(int max_failures, std::int64_t window_seconds)
        : max_(max_failures), window_(window_seconds) {}

    bool blocked(const std::string& key, std::int64_t now);
    void record(const std::string& key, std::int64_t now);
    void clear(const std::string& key);

private:
    void prune(std::deque<std::int64_t>& times, std::int64_t now) const;

    int max_;
    std::int64_t window_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::deque<std::int64_t>> failures_;
    std::int64_t last_sweep_ = 0;
};

}  // namespace backend
