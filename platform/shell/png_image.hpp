// PNG images decoded to 8-bit RGBA, for pictures that come with the program (the window icon).
#pragma once

#include <optional>
#include <span>

#include "platform/image/rgba_image.hpp"

namespace platform {

// Returns nullopt when bytes are not a PNG that decodes, or one more than 4096 pixels a side.
std::optional<RgbaImage> DecodePng(std::span<const unsigned char> bytes);

}  // namespace platform
