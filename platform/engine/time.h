#pragma once
// The engine's virtual clock. Everything is counted in whole microseconds so
// that repeated steps never drift (adding 0.02 s a thousand times is exact).
#include <cstdint>

namespace engine {

using Ticks = std::int64_t;  // microseconds
constexpr Ticks ticks_per_second = 1'000'000;
constexpr Ticks seconds_to_ticks(double s) { return static_cast<Ticks>(s * ticks_per_second + (s >= 0 ? 0.5 : -0.5)); }
constexpr double ticks_to_seconds(Ticks t) { return static_cast<double>(t) / ticks_per_second; }

class Time {
public:
    // Scaled game time: stops while the time scale is 0.
    double time() const { return ticks_to_seconds(scaled_); }
    Ticks scaled_ticks() const { return scaled_; }
    // Real time since the engine started, whatever the time scale.
    double real_time() const { return ticks_to_seconds(real_); }
    Ticks real_ticks() const { return real_; }

    // Length of the frame being run (real seconds times the time scale, as games expect).
    double delta_time() const { return ticks_to_seconds(frame_scaled_); }
    double unscaled_delta_time() const { return ticks_to_seconds(frame_real_); }
    // Length of one physics step.
    double fixed_delta_time() const { return ticks_to_seconds(step_); }
    Ticks fixed_step_ticks() const { return step_; }
    void set_fixed_delta_time(double seconds) { step_ = seconds_to_ticks(seconds); }

    float time_scale() const { return scale_; }
    void set_time_scale(float s) { scale_ = s < 0 ? 0 : s; }

    std::uint64_t frame_count() const { return frames_; }
    std::uint64_t physics_step_count() const { return steps_; }

    // Advances the clock by one frame of `real` ticks; returns the scaled ticks added.
    Ticks begin_frame(Ticks real);
    // Called by the loop: takes one physics step out of the accumulator if one is due.
    bool take_physics_step();

private:
    Ticks scaled_ = 0, real_ = 0, frame_real_ = 0, frame_scaled_ = 0;
    Ticks step_ = 20'000;  // 0.02 s
    Ticks accumulator_ = 0;
    double scale_remainder_ = 0;
    float scale_ = 1;
    std::uint64_t frames_ = 0, steps_ = 0;
};

}  // namespace engine
