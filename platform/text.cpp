/*
 * Labels get a content size estimated from their text, and no glyphs are drawn. Making a label or
 * changing its text or font size ends in RasterizeLabel, which keeps that size in step.
 */
#include "platform/text.hpp"

// Placeholder until the FreeType rasteriser lands.
namespace platform {
struct Font::Impl {};
Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Font::~Font() = default;
// Ignores both arguments: it succeeds for every path and leaves the error string untouched.
std::unique_ptr<Font> Font::Load(const std::string&, std::string&) {
  return std::unique_ptr<Font>(new Font(std::make_unique<Impl>()));
}
void RasterizeLabel(Label& label) {
  // size() counts bytes, not characters: 4 bytes at font size 20 give a width of 40.
  label.contentWidth = static_cast<float>(label.text.size()) * label.fontSize * 0.5f;
  label.contentHeight = label.fontSize;
}
NodePtr MakeLabel(const Font& font, std::string_view text, float pixelScale) {
  NodePtr node = MakeNode(NodeKind::Label, "label");
  node->label.font = &font;
  node->label.text = text;
  node->label.pixelScale = pixelScale;
  RasterizeLabel(node->label);
  return node;
}
void SetLabelText(Node& label, std::string_view text) {
  if (label.label.text == text) return;
  label.label.text = text;
  RasterizeLabel(label.label);
}
void SetLabelFontSize(Node& label, float fontSize) {
  if (label.label.fontSize == fontSize) return;
  label.label.fontSize = fontSize;
  RasterizeLabel(label.label);
}
}  // namespace platform
