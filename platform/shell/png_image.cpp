/*
 * Decodes a PNG held in memory with a file-private build of stb_image and copies the pixels into a
 * vector, so the decoder's own buffer is freed before returning.
 */
#include "platform/shell/png_image.hpp"

#include <climits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 4096
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform {

std::optional<RgbaImage> DecodePng(std::span<const unsigned char> bytes) {
  // The decoder takes the length as an int, so longer input is refused before the cast.
  if (bytes.empty() || bytes.size() > INT_MAX) return std::nullopt;
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) return std::nullopt;
  RgbaImage image{.width = width, .height = height, .rgba = {}};
  // Widening width first keeps the product out of int arithmetic.
  image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace platform
