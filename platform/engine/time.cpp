#include "platform/engine/time.h"

namespace engine {

Ticks Time::begin_frame(Ticks real) {
    frame_real_ = real;
    real_ += real;
    // Scale in floating point but carry the fraction over, so a scale of 0.5
    // over many frames adds up exactly.
    const double exact = static_cast<double>(real) * scale_ + scale_remainder_;
    frame_scaled_ = static_cast<Ticks>(exact);
    scale_remainder_ = exact - static_cast<double>(frame_scaled_);
    scaled_ += frame_scaled_;
    accumulator_ += frame_scaled_;
    ++frames_;
    return frame_scaled_;
}

bool Time::take_physics_step() {
    if (step_ <= 0 || accumulator_ < step_) return false;
    accumulator_ -= step_;
    ++steps_;
    return true;
}

}  // namespace engine
