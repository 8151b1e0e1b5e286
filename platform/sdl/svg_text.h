#pragma once
// Small edits of SVG source text before rasterising. Pure (no SDL).
#include <optional>
#include <string>
#include <string_view>

#include "platform/engine/math.h"

namespace sdl {

// The picture's own size: the root element's viewBox, else its width and height.
std::optional<engine::Vec2> svg_natural_size(std::string_view svg);

// The same picture declared as exactly `w`×`h` pixels and stretched to fill them
// (preserveAspectRatio="none"), so a rasteriser draws it unevenly scaled without
// resampling a bitmap. Returns nullopt when the text has no <svg> element.
std::optional<std::string> svg_with_size(std::string_view svg, int w, int h);

}  // namespace sdl
