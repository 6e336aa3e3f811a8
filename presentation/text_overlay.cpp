/*
 * Creates the text labels, sets their text and keeps them in place as the window changes.
 * Positions are top-left corners in window units and depend on the label's measured size, so text
 * and width limit are settled before a position is computed. The main text and subtitle go through
 * a callback that is given no window size and must supply it itself; the best level takes the size
 * as an argument, and the level counter needs none.
 */
#include "presentation/text_overlay.hpp"

#include <cmath>

#include "platform/base/diag.hpp"
#include "presentation/stage.hpp"

namespace coilrun {
namespace {

constexpr float kStatusFontSize = 32.0f;  // the level counter's, which the best level shares
constexpr float kCentredLabelWidthShare = 0.94f;
constexpr float kCentredLabelFieldShare = 0.92f;  // of the field's width in the picture

platform::NodePtr MakeSizedLabel(const platform::Font& font, std::string_view text,
                                 float pixelScale, float fontSize, const char* name) {
  platform::NodePtr label = platform::MakeLabel(font, text, pixelScale);
  label->name = name;
  platform::SetLabelFontSize(*label, fontSize);
  return label;
}

}  // namespace

glm::vec2 To2Float32(int first, int second) {
  return {static_cast<float>(first), static_cast<float>(second)};
}

glm::vec2 UIElementPosition(glm::vec2 windowSize, glm::vec2 contentSize, glm::vec2 positionFrac) {
  const float x = (windowSize.x - contentSize.x) * positionFrac.x;
  const float y = (windowSize.y - contentSize.y) * positionFrac.y;
  // Adding a half and flooring also rounds negative halves upwards: -2.5 becomes -2, where
  // std::round would give -3. With an 800 wide window, content 201 wide and fraction 0.5, 299.5
  // becomes 300.
  return {std::floor(x + 0.5f), std::floor(y + 0.5f)};
}

void PlaceUIElement(platform::Node& element, glm::vec2 windowSize, glm::vec2 positionFrac) {
  // A window too narrow for the text at its size gets it smaller, with a margin at each side,
  // and never wider than the field it is written over.
  platform::SetLabelMaxWidth(element,
                             std::min(std::max(windowSize.x, 0.0f) * kCentredLabelWidthShare,
                                      FieldWidthInWindow(windowSize) * kCentredLabelFieldShare));
  // Read only after the width limit is set, since the limit can shrink the text; an earlier
  // reading would centre the label by its old size.
  const glm::vec2 content(element.label.contentWidth, element.label.contentHeight);
  const glm::vec2 position = UIElementPosition(windowSize, content, positionFrac);
  platform::SetPosition(element, {position.x, position.y, 0.0f});
}

std::unique_ptr<platform::Font> LoadLabelFont(const LabelFontFile& file) {
  std::string error;
  std::unique_ptr<platform::Font> font = platform::Font::Load(file.path, error, file.faceIndex);
  if (!font) platform::Fatal("Error loading font " + file.path + ": " + error);
  return font;
}

float LabelPixelScale(const platform::Shell& shell) {
  const int windowWidth = shell.WindowSize().x;
  const int framebufferWidth = shell.FramebufferSize().x;
  if (windowWidth <= 0 || framebufferWidth <= 0) return 1.0f;
  return static_cast<float>(framebufferWidth) / static_cast<float>(windowWidth);
}

void FollowLabelPixelScale(const platform::Shell& shell,
                           std::initializer_list<platform::Node*> labels) {
  // LabelPixelScale answers 1 for a minimised window, so without this return labels on a display
  // of scale 2 would be rasterised at the wrong density.
  if (shell.WindowSize().x <= 0 || shell.FramebufferSize().x <= 0) return;
  const float pixelScale = LabelPixelScale(shell);
  for (platform::Node* label : labels) platform::SetLabelPixelScale(*label, pixelScale);
}

platform::NodePtr MakeMainText(const platform::Font& font, float pixelScale,
                               const PlaceUIElementFn& placeUIElement) {
  platform::NodePtr label = MakeSizedLabel(font, "", pixelScale, 72.0f, "mainText");
  placeUIElement(*label, kMainTextPlace);
  return label;
}

platform::NodePtr MakeSubText(const platform::Font& font, float pixelScale,
                              const PlaceUIElementFn& placeUIElement) {
  platform::NodePtr label = MakeSizedLabel(font, "", pixelScale, 36.0f, "subText");
  placeUIElement(*label, kSubTextPlace);
  return label;
}

platform::NodePtr MakeStatusText(const platform::Font& font, float pixelScale) {
  platform::NodePtr label = MakeSizedLabel(font, "0", pixelScale, kStatusFontSize, "statusText");
  // The only place the counter's position is set. The left edge is fixed, so longer numbers grow
  // to the right.
  platform::SetPosition(*label, kStatusTextPosition);
  label->visible = false;
  return label;
}

// No position is given here, because it depends on the text's width and the window; SetBestText
// supplies it before showing the label.
platform::NodePtr MakeBestText(const platform::Font& font, float pixelScale) {
  platform::NodePtr label = MakeSizedLabel(font, "", pixelScale, kStatusFontSize, "bestText");
  label->visible = false;
  return label;
}

void SetMainText(platform::Node& mainText, const PlaceUIElementFn& placeUIElement,
                 std::string_view text) {
  platform::SetLabelText(mainText, text);
  // Placing comes after the new text, whose size decides the position, and before the label is
  // shown.
  placeUIElement(mainText, kMainTextPlace);
  mainText.visible = true;
}

void SetSubText(platform::Node& subText, const PlaceUIElementFn& placeUIElement,
                std::string_view text) {
  platform::SetLabelText(subText, text);
  placeUIElement(subText, kSubTextPlace);
  subText.visible = true;
}

void SetStatusText(platform::Node& statusText, std::string_view text) {
  platform::SetLabelText(statusText, text);
  statusText.visible = true;
}

void SetBestText(platform::Node& bestText, glm::vec2 windowSize, std::string_view text) {
  platform::SetLabelText(bestText, text);
  PlaceBestText(bestText, windowSize);
  bestText.visible = true;
}

void PlaceBestText(platform::Node& bestText, glm::vec2 windowSize) {
  // In an 800 wide window a text 120 wide starts at 800 - 16 - 120 = 664. No width limit applies
  // here, so x turns negative when text and margin exceed the window.
  const float x = windowSize.x - kBestTextRightMargin - bestText.label.contentWidth;
  platform::SetPosition(bestText, {std::floor(x + 0.5f), kStatusTextPosition.y, 0.0f});
}

void PlaceCentredLabels(platform::Node& mainText, platform::Node& subText,
                        const PlaceUIElementFn& placeUIElement) {
  placeUIElement(mainText, kMainTextPlace);
  placeUIElement(subText, kSubTextPlace);
}

// Run this after both labels are placed, since it adjusts the subtitle's current position and
// reads the main text's. Placing the subtitle again discards the adjustment.
void KeepSubTextOnTheField(platform::Node& subText, const platform::Node& mainText,
                           glm::vec2 windowSize) {
  // The field lies in the middle of the picture, twice as wide as high; the subtitle keeps a
  // quarter of its height clear of the field's bottom edge.
  const float fieldBottom = std::floor(windowSize.y / 2 + FieldWidthInWindow(windowSize) / 4);
  // The boxes hold the font's whole line, so touching boxes leave a gap between the inks.
  const float mainBottom = mainText.position.y + mainText.label.contentHeight;
  const float lowest = fieldBottom - std::ceil(1.25f * subText.label.contentHeight);
  // The outer max lets the main text win when both limits cannot be met, even if the subtitle then
  // leaves the field. In a 600 by 1600 window the field ends at 946; a subtitle 40 high, placed at
  // 936, is raised to 946 - 50 = 896, provided the main text ends above that.
  const float top = std::max(std::min(subText.position.y, lowest), mainBottom);
  platform::SetPosition(subText, {subText.position.x, top, 0.0f});
}

}  // namespace coilrun
