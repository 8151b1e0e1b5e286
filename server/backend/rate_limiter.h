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

namespace backend {

// Counts attempts per key: those still running and those that failed within
// the window. An attempt is counted when it begins, before any costly work, so
// a burst of parallel attempts is limited exactly like a sequence of them.
// Thread-safe.
class AttemptCounter {
public:
    explicit AttemptCounter(std::int64_t window_seconds) : window_(window_seconds) {}

    // Attempts running and failures within the window.
    struct Counts {
        int running = 0;
        int failures = 0;
    };
    Counts counts(const std::string& key, std::int64_t now);
    void begin(const std::string& key);
    // Begins an attempt unless running plus failures already reach `limit`,
    // in one step, so parallel callers cannot all pass the check together.
    bool try_begin(const std::string& key, int limit, std::int64_t now);
    // The attempt ended; a failure stays counted for the window.
    void end(const std::string& key, bool failed, std::int64_t now);
    // Forgets the failures of `key` (a success); running attempts stay counted.
    void clear_failures(const std::string& key);

private:
    struct Entry {
        std::deque<std::int64_t> failures;
        int running = 0;
    };
    void prune(Entry& e, std::int64_t now) const;

    std::int64_t window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::int64_t last_sweep_ = 0;
};

}  // namespace backend
