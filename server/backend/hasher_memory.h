#pragma once
// The hashing helper keeps the working memory of its last hash mapped, so the
// next hash of the same cost starts on memory that is already resident instead
// of waiting for the kernel to find and zero tens of MiB again (see
// hasher_huge_pages.cpp). An idle helper gives it back.
namespace backend {

// Unmaps the kept memory, if any. Called by the helper when no hash came for a while.
void release_kept_hash_memory();

}  // namespace backend
