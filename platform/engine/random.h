#pragma once
// The one uniform random source everything that draws uses. Seeded runs replay
// identically on every platform: the generator (mt19937_64) is fixed by the
// standard, and the mapping to ranges is our own arithmetic, because the
// standard distributions differ between library implementations.
#include <cstdint>
#include <random>

namespace engine {

class Random {
public:
    // Seed 0 means: seed from std::random_device (a non-replayable run).
    explicit Random(std::uint64_t seed = 0);
    void seed(std::uint64_t seed);
    // The seed actually in use (the drawn one when 0 was asked for), so a run can be replayed.
    std::uint64_t current_seed() const { return seed_; }

    // Uniform in [min_inclusive, max_exclusive); min when max <= min.
    int range_int(int min_inclusive, int max_exclusive);
    // Uniform in [min, max], both ends included; reversed bounds work too.
    float range_float(float min_inclusive, float max_inclusive);
    // Uniform in [0, 1], both ends included.
    float value01();

    // The raw 64-bit draw, for callers that need their own mapping.
    std::uint64_t next_u64() { return engine_(); }

private:
    std::mt19937_64 engine_;
    std::uint64_t seed_ = 0;
};

}  // namespace engine
