#include "platform/engine/random.h"

#include <algorithm>
#include <limits>

namespace engine {

Random::Random(std::uint64_t seed_value) { seed(seed_value); }

void Random::seed(std::uint64_t seed_value) {
    if (seed_value == 0) {
        std::random_device device;
        do {
            seed_value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
        } while (seed_value == 0);
    }
    seed_ = seed_value;
    engine_.seed(seed_value);
}

int Random::range_int(int min_inclusive, int max_exclusive) {
    if (max_exclusive <= min_inclusive) return min_inclusive;
    const std::uint64_t span =
        static_cast<std::uint64_t>(static_cast<std::int64_t>(max_exclusive) - static_cast<std::int64_t>(min_inclusive));
    // Reject the top partial block of the 64-bit range so every value is equally likely.
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t limit = max - (max % span + 1) % span;
    std::uint64_t draw = engine_();
    while (draw > limit) draw = engine_();
    return static_cast<int>(static_cast<std::int64_t>(min_inclusive) + static_cast<std::int64_t>(draw % span));
}

float Random::value01() {
    // 24 bits fill a float's mantissa exactly; dividing by 2^24 - 1 reaches 1.
    constexpr std::uint32_t kMax = (1u << 24) - 1;
    const auto bits = static_cast<std::uint32_t>(engine_() >> 40);
    return static_cast<float>(bits) / static_cast<float>(kMax);
}

float Random::range_float(float min_inclusive, float max_inclusive) {
    const float t = value01();
    const float v = min_inclusive + (max_inclusive - min_inclusive) * t;
    // Rounding may step just past an end; keep the promise of the bounds.
    return std::clamp(v, std::min(min_inclusive, max_inclusive), std::max(min_inclusive, max_inclusive));
}

}  // namespace engine
