#pragma once
// Argon2id password hashes (libsodium). The cost is a setting: the INTERACTIVE
// limits in production, the MIN limits in tests.
#include <cstddef>
#include <string>

namespace backend {

struct HashCost {
    unsigned long long ops_limit = 2;
    std::size_t mem_limit_bytes = 64u << 20;
};

// The cheapest cost libsodium allows (for tests).
HashCost minimum_hash_cost();

// Returns the encoded hash ("$argon2id$..."), or empty when out of memory.
std::string hash_password(const std::string& password, const HashCost& cost);
bool verify_password(const std::string& encoded_hash, const std::string& password);

}  // namespace backend
