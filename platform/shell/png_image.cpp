/*
 * Decodes a PNG once its format and size pass.
 */
#include "platform/shell/png_image.hpp"

namespace platform {

std::optional<RgbaImage> DecodePng(std::span<const unsigned char> bytes) {
  constexpr int kMaxSide = 4096;  // far above any icon
  if (!IsPng(bytes)) return std::nullopt;
  const std::optional<ImageSize> size = ReadImageSize(bytes);
  // Checked before decoding: a side of 4096 passes, 4097 is refused.
  if (!size || size->width > kMaxSide || size->height > kMaxSide) return std::nullopt;
  return DecodeImage(bytes).image;
}

}  // namespace platform
