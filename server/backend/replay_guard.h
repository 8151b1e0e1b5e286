#pragma once
// Refuses a signed request seen before. Each request carries a random nonce
// under its signature; a nonce is remembered with the request's timestamp for
// as long as that timestamp is accepted at all (the clock-skew window), so a
// request copied off the wire cannot be sent again, by anyone.
//
// Memory is bounded: past `max_remembered` nonces the oldest second is
// forgotten and, from then on, every request stamped at or before it is
// refused as stale. Nothing forgotten can therefore be replayed; honest clients
// send fresh timestamps and are not affected.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_set>

namespace backend {

class ReplayGuard {
public:
    ReplayGuard(std::int64_t window_seconds, std::size_t max_remembered);

    // True when the nonce is new for a request stamped `timestamp` (unix s)
    // and that second is still remembered; false for a replay or a stale stamp.
    bool take(std::int64_t timestamp, std::string_view nonce, std::int64_t now);

private:
    struct Shard {
        std::mutex mutex;
        std::map<std::int64_t, std::unordered_set<std::uint64_t>> by_second;
        std::size_t count = 0;
        std::int64_t floor = INT64_MIN;  // stamps below it are refused
    };
    static constexpr int kShards = 16;

    std::int64_t window_;
    std::size_t max_per_shard_;
    unsigned char hash_key_[16];
    Shard shards_[kShards];
};

}  // namespace backend
