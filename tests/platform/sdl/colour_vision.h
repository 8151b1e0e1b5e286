#pragma once
// Colour as eyes see it: sRGB to linear light, CIE lightness, and the colours a
// deuteranope (red-green colour blindness, the most common kind) sees, after
// Machado, Oliveira and Fernandes (2009), severity 1, applied in linear RGB.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace colour_vision {

inline double linear(std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

inline std::uint8_t to_srgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    const double s = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(s * 255));
}

// CIE L* (0 black .. 100 white) of a linear RGB colour.
inline double lightness(double r, double g, double b) {
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return y > 0.008856 ? 116 * std::cbrt(y) - 16 : 903.3 * y;
}

inline std::array<double, 3> deuteranope(double r, double g, double b) {
    return {std::clamp(0.367322 * r + 0.860646 * g - 0.227968 * b, 0.0, 1.0),
            std::clamp(0.280085 * r + 0.672501 * g + 0.047413 * b, 0.0, 1.0),
            std::clamp(-0.011820 * r + 0.042940 * g + 0.968881 * b, 0.0, 1.0)};
}

}  // namespace colour_vision
