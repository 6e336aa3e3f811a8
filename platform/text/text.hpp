// Text labels of the overlay, rasterised with FreeType: no hinting, anti-aliased, white glyphs on
// a transparent background. A label is re-rasterised only when its text or size changes.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/scene/scene.hpp"

namespace platform {

class Font {
 public:
  // The face at faceIndex of the file (0 unless the file is a collection). Returns nullptr and
  // fills error when the font file cannot be read or has no such face.
  static std::unique_ptr<Font> Load(const std::string& path, std::string& error, int faceIndex = 0);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  struct Impl;

 private:
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;

  friend void RasterizeLabel(Label& label);
};

// Makes a label node with the given text, rasterised at pixelScale pixels per window unit.
NodePtr MakeLabel(const Font& font, std::string_view text, float pixelScale);
// Both re-rasterise only when the value changes.
void SetLabelText(Node& label, std::string_view text);
void SetLabelFontSize(Node& label, float fontSize);
void SetLabelMaxWidth(Node& label, float maxWidth);
// A screen of another pixel density (a zoom in a page, the window moved to another monitor).
void SetLabelPixelScale(Node& label, float pixelScale);
// Rasterises label.text at label.fontSize * label.pixelScale into label.image and sets the content
// size (advance width and ascent + descent, each rounded up to whole pixels, divided by the scale).
// Ascent and descent are the horizontal header's, the line the font was designed with.
// No kerning; '\n' starts a new line; the em size is kept within 1 to 1024 pixels. Text wider
// than a max width the label has is drawn smaller, at the largest size that fits.
void RasterizeLabel(Label& label);

// The band above and below the content, in window units.
inline constexpr float kLabelBand = 2.0f;

}  // namespace platform
