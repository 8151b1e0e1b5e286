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
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {
constexpr std::size_t kHugePageWorthy = std::size_t{4} << 20;

bool wants_huge_pages(std::size_t length, int flags, int fd) {
    return fd == -1 && (flags & MAP_ANONYMOUS) && (flags & MAP_PRIVATE) && !(flags & MAP_FIXED) &&
           length >= kHugePageWorthy;
}
}  // namespace

extern "C" void* mmap(void* address, std::size_t length, int protection, int flags, int fd, off_t offset) {
    if (!wants_huge_pages(length, flags, fd))
        return reinterpret_cast<void*>(::syscall(SYS_mmap, address, length, protection, flags, fd, offset));
    void* region = reinterpret_cast<void*>(
        ::syscall(SYS_mmap, address, length, protection, flags & ~MAP_POPULATE, fd, offset));
    if (region == MAP_FAILED) return region;
    ::madvise(region, length, MADV_HUGEPAGE);
    // Kernels before 5.14 do not know this advice: their pages then arrive on first touch.
    if (flags & MAP_POPULATE) ::madvise(region, length, MADV_POPULATE_WRITE);
    return region;
}

#endif
