#pragma once
// Argon2id password hashes (libsodium). The cost is a setting (backend.hashOpsLimit
// passes over backend.hashMemLimitKiB of memory; libsodium always uses one lane);
// the default, 2 passes over 19 MiB, is the current common guidance for Argon2id
// (it costs an attacker as much as 64 MiB with fewer passes, at a third of the
// server's memory per hash). Tests use the MIN limits.
//
// libsodium maps fresh memory for every hash (64 MiB at the INTERACTIVE cost)
// and unmaps it after; threads of one process then queue on the kernel's lock
// of that process's memory map, so hashing on many threads of the server stops
// scaling at about three cores. With a helper program set (padlark-hasher, next
// to padlark-server), each hashing thread hands its hashes to a helper process
// of its own instead, and hashing scales with the cores.
#include <cstddef>
#include <string>

namespace backend {

struct HashCost {
    unsigned long long ops_limit = 2;
    std::size_t mem_limit_bytes = 19u << 20;
};

// The cheapest cost libsodium allows (for tests).
HashCost minimum_hash_cost();

// Sets the helper program used from now on ("" = hash in-process). Returns false
// when it is not an executable file.
bool set_password_hasher_program(const std::string& path);
// padlark-hasher beside the running program, or "" if there is none.
std::string default_password_hasher_program();

// Returns the encoded hash ("$argon2id$..."), or empty when out of memory.
std::string hash_password(const std::string& password, const HashCost& cost);
bool verify_password(const std::string& encoded_hash, const std::string& password);

// How many hashes to run at once. Hashing is bound by memory bandwidth long
// before it runs out of cores, so this times rounds of 1, 2, 4, ... parallel
// hashes at `cost` (up to `max_threads`) and picks the fewest threads that reach
// nine tenths of the best throughput: more would only queue on memory. Takes
// a few dozen hashes' time.
int hash_threads_for_bandwidth(const HashCost& cost, int max_threads);

// The helper's side: serves requests on stdin/stdout until stdin closes,
// calling `when_idle` (if set) once no request came for two seconds.
int run_password_hasher_helper(void (*when_idle)() = nullptr);

}  // namespace backend
