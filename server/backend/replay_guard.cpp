/*
 * Files a keyed 64-bit hash of each nonce under its second, in one of several separately locked
 * shards. The map is ordered, so ageing and eviction both drop whole seconds from the front. A
 * repeat shows up as a failed set insert.
 */
#include "server/backend/replay_guard.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace backend {

ReplayGuard::ReplayGuard(std::int64_t window_seconds, std::size_t max_remembered)
    : window_(window_seconds), max_per_shard_(std::max<std::size_t>(1, max_remembered / kShards)) {
    if (sodium_init() < 0) std::memset(hash_key_, 0, sizeof hash_key_);
    randombytes_buf(hash_key_, sizeof hash_key_);
}

bool ReplayGuard::take(std::int64_t timestamp, std::string_view nonce, std::int64_t now) {
    // A keyed hash: no client can choose nonces that collide with another's.
    unsigned char digest[crypto_shorthash_BYTES];
    crypto_shorthash(digest, reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(), hash_key_);
    std::uint64_t h = 0;
    std::memcpy(&h, digest, sizeof h);

    Shard& s = shards_[h % kShards];
    std::lock_guard lock(s.mutex);
    // Ageing leaves the floor alone, so the caller must itself refuse stamps older than the
    // window.
    while (!s.by_second.empty() && s.by_second.begin()->first < now - window_) {
        s.count -= s.by_second.begin()->second.size();
        s.by_second.erase(s.by_second.begin());
    }
    if (timestamp < s.floor) return false;
    if (!s.by_second[timestamp].insert(h).second) return false;
    ++s.count;
    while (s.count > max_per_shard_ && !s.by_second.empty()) {
        s.floor = s.by_second.begin()->first + 1;
        s.count -= s.by_second.begin()->second.size();
        s.by_second.erase(s.by_second.begin());
    }
    // Eviction may have taken the second just added: if that was 100, the floor is now 101 and the
    // request is refused, as its nonce is no longer held.
    return timestamp >= s.floor;
}

}  // namespace backend
