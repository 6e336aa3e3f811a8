/*
 * Compiles stb_image into this source alone and wraps it in a header-only size query, a PNG
 * signature test and a full decode to RGBA. Both stb wrappers check the input length first and
 * hand back an empty optional when the decoder fails. The decoder's own buffer is copied into a
 * vector and freed before DecodeImage returns, so callers never own stb memory.
 */
#include "platform/image/rgba_image.hpp"

#include <algorithm>
#include <array>
#include <climits>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_MAX_DIMENSIONS 16384  // a backstop: each caller's own limit is lower
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace platform {
namespace {

// stb_image takes the length as an int, so a larger size would be mangled by the casts in the
// callers.
bool FitsInt(std::span<const unsigned char> bytes) {
  return !bytes.empty() && bytes.size() <= static_cast<size_t>(INT_MAX);
}

}  // namespace

std::optional<ImageSize> ReadImageSize(std::span<const unsigned char> bytes) {
  if (!FitsInt(bytes)) return std::nullopt;
  ImageSize size;
  int channels = 0;
  if (stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &size.width, &size.height,
                            &channels) == 0) {
    return std::nullopt;
  }
  return size;
}

bool IsPng(std::span<const unsigned char> bytes) {
  constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return bytes.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), bytes.begin());
}

DecodedImage DecodeImage(std::span<const unsigned char> bytes) {
  if (!FitsInt(bytes)) return {.image = std::nullopt, .error = "no image data"};
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 4 asks for four channels whatever the file holds, which the byte count of the copy
  // below relies on; channels only receives the file's own count.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width,
                                          &height, &channels, 4);
  if (pixels == nullptr) return {.image = std::nullopt, .error = stbi_failure_reason()};
  RgbaImage image{.width = width, .height = height, .rgba = {}};
  image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  stbi_image_free(pixels);
  return {.image = std::move(image), .error = {}};
}

}  // namespace platform
