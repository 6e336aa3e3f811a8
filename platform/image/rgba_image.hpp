// Images decoded to 8-bit RGBA by the program's one copy of stb_image, which reads PNG and JPEG.
// Each caller sets its own limits from the size in the image's header, before anything is
// decoded; the decoder's own bound is only a backstop above all of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // rows from the top, 4 bytes a pixel
};

struct ImageSize {
  int width = 0;
  int height = 0;
};

// The size a PNG or JPEG image's header gives; nullopt for anything else.
std::optional<ImageSize> ReadImageSize(std::span<const unsigned char> bytes);

// Whether bytes begin with the PNG signature.
bool IsPng(std::span<const unsigned char> bytes);

struct DecodedImage {
  std::optional<RgbaImage> image;
  std::string error;  // why there is no image
};

DecodedImage DecodeImage(std::span<const unsigned char> bytes);

}  // namespace platform
