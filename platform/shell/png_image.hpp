// PNG images decoded to 8-bit RGBA, for pictures that come with the program (the window icon).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

// Returns nullopt when bytes are not a PNG that decodes.
std::optional<RgbaImage> DecodePng(std::span<const unsigned char> bytes);

}  // namespace platform
