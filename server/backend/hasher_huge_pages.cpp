// Argon2id spends its time reading blocks at random all over its working
// memory (tens of MiB). On 4 KiB pages nearly every read misses the TLB; on
// 2 MiB transparent huge pages a hash takes about half the time on the same
// memory, so the helper gets through twice the logins at one cost.
//
// libsodium maps that memory itself with mmap(MAP_POPULATE), and the kernel
// only gives huge pages to a mapping advised before it is filled. This file
// is linked into padlark-hasher alone: its mmap stands in for the C
// library's for the shared libraries the helper loads (libsodium), maps a
// large private anonymous region unfilled, advises huge pages, and then fills
// it as MAP_POPULATE would have. Every other mapping passes through unchanged,
// and a kernel without transparent huge pages simply ignores the advice.
//
// Filling that memory is itself a pass over it: the kernel zeroes every page,
// a sixth or so of a hash's memory traffic, and with every helper hashing at
// once memory bandwidth is what limits logins. So when libsodium unmaps a
// hash's memory, the region is kept and handed to the next hash of the same
// size already filled. Only libsodium's mappings are kept: it alone asks for
// MAP_POPULATE (the C library's allocator never does, and it relies on fresh
// mappings reading as zero). Argon2 writes every block before it reads it and
// libsodium wipes the memory before it unmaps it, so a kept region holds
// nothing a hash reads; it is also left out of core dumps.
#include "server/backend/hasher_memory.h"

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
constexpr std::size_t kHugePageWorthy = std::size_t{4} << 20;

bool wants_huge_pages(std::size_t length, int flags, int fd) {
    return fd == -1 && (flags & MAP_ANONYMOUS) && (flags & MAP_PRIVATE) && !(flags & MAP_FIXED) &&
           length >= kHugePageWorthy;
}

void* system_mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
}
int system_munmap(void* address, std::size_t length) {
    return static_cast<int>(::syscall(SYS_munmap, address, length));
}

// The one region kept between hashes. `lent` while a hash uses it.
struct KeptRegion {
    std::mutex mutex;
    void* address = nullptr;
    std::size_t length = 0;
    int protection = 0;
    bool lent = false;
};
KeptRegion& kept() {
    static KeptRegion region;
    return region;
}

void* map_hash_memory(std::size_t length, int protection, int flags) {
    void* region = system_mmap(nullptr, length, protection, flags & ~MAP_POPULATE, -1, 0);
    if (region == MAP_FAILED) return region;
    ::madvise(region, length, MADV_HUGEPAGE);
    ::madvise(region, length, MADV_DONTDUMP);
    // Kernels before 5.14 do not know this advice: their pages then arrive on first touch.
    ::madvise(region, length, MADV_POPULATE_WRITE);
    return region;
}
}  // namespace

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    if (!wants_huge_pages(length, flags, fd)) return system_mmap(address, length, protection, flags, fd, offset);
    if (!(flags & MAP_POPULATE) || address != nullptr) {
        void* region = system_mmap(address, length, protection, flags, fd, offset);
        if (region != MAP_FAILED) ::madvise(region, length, MADV_HUGEPAGE);
        return region;
    }
    KeptRegion& k = kept();
    std::lock_guard lock(k.mutex);
    if (k.address && !k.lent && k.length == length && k.protection == protection) {
        k.lent = true;
        return k.address;
    }
    if (k.address && !k.lent) {  // kept for another cost: give it back first
        system_munmap(k.address, k.length);
        k.address = nullptr;
    }
    void* region = map_hash_memory(length, protection, flags);
    if (region != MAP_FAILED && !k.address) {
        k.address = region;
        k.length = length;
        k.protection = protection;
        k.lent = true;
    }
    return region;
}

extern "C" int munmap(void* address, std::size_t length) {
    {
        KeptRegion& k = kept();
        std::lock_guard lock(k.mutex);
        if (k.lent && address == k.address && length == k.length) {
            k.lent = false;
            return 0;
        }
    }
    return system_munmap(address, length);
}

namespace backend {
void release_kept_hash_memory() {
    KeptRegion& k = kept();
    std::lock_guard lock(k.mutex);
    if (!k.address || k.lent) return;
    system_munmap(k.address, k.length);
    k.address = nullptr;
}
}  // namespace backend

#else

namespace backend {
void release_kept_hash_memory() {}
}  // namespace backend

#endif
