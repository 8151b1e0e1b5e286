/*
 * Decides whether an id is new by looking up its keyed 64-bit hash in one of several independently
 * locked shards. Each shard keeps two views that must change together: hash to expiry for the
 * lookup, and expiry to hashes for forgetting the earliest first.
 */
#include "server/backend/once_memory.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

namespace backend {

OnceMemory::OnceMemory(std::size_t max_remembered)
    : max_per_shard_(std::max<std::size_t>(1, max_remembered / kShards)) {
    if (sodium_init() < 0) std::memset(hash_key_, 0, sizeof hash_key_);
    randombytes_buf(hash_key_, sizeof hash_key_);
}

bool OnceMemory::take(std::string_view id, std::int64_t expires_at, std::int64_t now) {
    // A keyed hash: no client can choose ids that collide with another's.
    unsigned char digest[crypto_shorthash_BYTES];
    crypto_shorthash(digest, reinterpret_cast<const unsigned char*>(id.data()), id.size(), hash_key_);
    std::uint64_t h = 0;
    std::memcpy(&h, digest, sizeof h);

    Shard& s = shards_[h % kShards];
    std::lock_guard lock(s.mutex);
    auto forget_earliest = [&s] {
        for (const auto old : s.by_expiry.begin()->second) {
            const auto it = s.expiry_of.find(old);
            if (it != s.expiry_of.end() && it->second == s.by_expiry.begin()->first) s.expiry_of.erase(it);
        }
        s.by_expiry.erase(s.by_expiry.begin());
    };
    while (!s.by_expiry.empty() && s.by_expiry.begin()->first <= now) forget_earliest();
    if (expires_at <= s.floor || expires_at <= now) return false;
    const auto [it, fresh] = s.expiry_of.emplace(h, expires_at);
    if (!fresh) {
        if (it->second > now) return false;
        it->second = expires_at;  // its take expired and was not forgotten yet
    }
    s.by_expiry[expires_at].push_back(h);
    // With room for two and expiries 100 and 200 held, a take expiring at 150 raises the floor to
    // 100 and drops that entry. A take expiring at 50 would itself be dropped, hence the final
    // comparison with the floor.
    while (s.expiry_of.size() > max_per_shard_ && !s.by_expiry.empty()) {
        s.floor = s.by_expiry.begin()->first;
        forget_earliest();
    }
    return expires_at > s.floor;
}

}  // namespace backend
