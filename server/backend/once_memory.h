#pragma once
// Ids taken once, held in this process's memory until they expire: the
// authoritative record of a store that only one process uses (the SQLite
// store keeps a copy on disk for its restarts). Lookups cost a hash and a
// lock of one of several shards.
//
// Memory is bounded: past `max_remembered` ids the earliest to expire are
// forgotten and from then on any take expiring at or before them is refused
// (for a request nonce: a stale timestamp), so nothing forgotten can be taken
// twice; fresh takes are not affected.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace backend {

class OnceMemory {
public:
    explicit OnceMemory(std::size_t max_remembered);

    // True the first time `id` is taken; false while an earlier take has not expired.
    bool take(std::string_view id, std::int64_t expires_at, std::int64_t now);

private:
    struct Shard {
        std::mutex mutex;
        std::unordered_map<std::uint64_t, std::int64_t> expiry_of;  // keyed hash of the id -> expiry
        std::map<std::int64_t, std::vector<std::uint64_t>> by_expiry;
        std::int64_t floor = INT64_MIN;  // takes expiring at or before it are refused
    };
    static constexpr int kShards = 16;

    std::size_t max_per_shard_;
    unsigned char hash_key_[16];
    Shard shards_[kShards];
};

}  // namespace backend
