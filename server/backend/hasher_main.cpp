// padlark-hasher: computes and checks password hashes for padlark-server in a
// process of its own (see password_hasher.h). Speaks only on stdin/stdout.
//
// `padlark-hasher --time OPS MEM_KIB` times one hash at that cost the way the
// helper computes it (best of 7, after one to warm up), for choosing
// backend.hashOpsLimit and backend.hashMemLimitKiB on a machine.
#include "server/backend/hasher_memory.h"
#include "server/backend/password_hasher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int time_one_hash(const char* ops_text, const char* mem_text) {
    char* end = nullptr;
    const unsigned long long ops = std::strtoull(ops_text, &end, 10);
    if (*end != '\0' || ops == 0) return 2;
    const unsigned long long mem_kib = std::strtoull(mem_text, &end, 10);
    if (*end != '\0' || mem_kib == 0) return 2;
    const backend::HashCost cost{ops, static_cast<std::size_t>(mem_kib) << 10};
    double best = 1e9;
    for (int i = 0; i < 8; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (backend::hash_password("timing", cost).empty()) {
            std::fprintf(stderr, "padlark-hasher: that cost is out of range or out of memory\n");
            return 1;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (i > 0) best = std::min(best, ms);
    }
    std::printf("%llu passes over %llu KiB: %.1f ms per hash (best of 7)\n", ops, mem_kib, best);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--time") == 0) {
        const int rc = time_one_hash(argv[2], argv[3]);
        if (rc == 2) std::fprintf(stderr, "usage: padlark-hasher --time OPS MEM_KIB\n");
        return rc;
    }
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "padlark-hasher is started by padlark-server, not by hand\n");
        return 2;
    }
    return backend::run_password_hasher_helper(backend::release_kept_hash_memory);
}
