// The labels over the 3D picture: the main text, the subtitle, the level counter and, in the
// top-right corner, the best level. The main text and the subtitle are placed from the current
// window size when their text is set and again whenever the window's size changes, and so is the
// best level, which keeps its right edge at a margin from the window's; the level counter stays
// at its corner.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/text.hpp"

namespace coilrun {

inline constexpr const char* kLabelFontFamily = "FreeSans";
inline constexpr const char* kLabelFontPackage = "fonts-freefont-ttf";  // Debian's, which has it

inline constexpr glm::vec2 kMainTextPlace{0.5f, 0.5f};  // fractions of the window's free space
inline constexpr glm::vec2 kSubTextPlace{0.5f, 0.6f};
inline constexpr glm::vec3 kStatusTextPosition{16.0f, 10.0f, 0.0f};  // window units
// The best level mirrors the level counter: its right edge 16 units from the window's.
inline constexpr float kBestTextRightMargin = 16.0f;

// Moves a label so its content sits at the given fractions of the window's free space.
using PlaceUIElementFn = std::function<void(platform::Node& element, glm::vec2 positionFrac)>;
// Sets a label's text (and places and shows it).
using TextSetterFn = std::function<void(std::string_view text)>;

glm::vec2 To2Float32(int first, int second);
// Top-left corner for content of contentSize at fractions positionFrac of the window's free
// space, each coordinate rounded to a whole unit with halves upwards; negative when the content
// is wider or higher than the window.
glm::vec2 UIElementPosition(glm::vec2 windowSize, glm::vec2 contentSize, glm::vec2 positionFrac);
void PlaceUIElement(platform::Node& element, glm::vec2 windowSize, glm::vec2 positionFrac);

struct LabelFontFile {
  std::string path;
  int faceIndex = 0;  // the face within the file
};

// Loads the label font; a missing or unreadable file stops the program with a message.
std::unique_ptr<platform::Font> LoadLabelFont(const LabelFontFile& file);
// Framebuffer pixels per window unit (1 while the window is minimised).
float LabelPixelScale(const platform::Shell& shell);
// Rasterises the labels again when the screen's pixel density has changed (a zoom in a page, the
// window moved to another monitor); a minimised window leaves them as they are.
void FollowLabelPixelScale(const platform::Shell& shell,
                           std::initializer_list<platform::Node*> labels);

platform::NodePtr MakeMainText(const platform::Font& font, float pixelScale,
                               const PlaceUIElementFn& placeUIElement);
platform::NodePtr MakeSubText(const platform::Font& font, float pixelScale,
                              const PlaceUIElementFn& placeUIElement);
platform::NodePtr MakeStatusText(const platform::Font& font, float pixelScale);
// Hidden, in the level counter's size, until it is first set.
platform::NodePtr MakeBestText(const platform::Font& font, float pixelScale);

void SetMainText(platform::Node& mainText, const PlaceUIElementFn& placeUIElement,
                 std::string_view text);
void SetSubText(platform::Node& subText, const PlaceUIElementFn& placeUIElement,
                std::string_view text);
// Never moves the label; allocates nothing when the text is unchanged.
void SetStatusText(platform::Node& statusText, std::string_view text);
// Sets the text, places its right edge at the margin from the window's right edge, level with the
// counter, and shows it.
void SetBestText(platform::Node& bestText, glm::vec2 windowSize, std::string_view text);
// Moves the best level to its place in a window of the given size; the text stays as it is.
void PlaceBestText(platform::Node& bestText, glm::vec2 windowSize);
// Moves the subtitle up onto the field where a tall window puts it below the field's bottom edge,
// and down to just below the main text's box where a low window puts it over the main text.
void KeepSubTextOnTheField(platform::Node& subText, const platform::Node& mainText,
                           glm::vec2 windowSize);
// Places the main text and the subtitle again, for a window whose size has changed.
void PlaceCentredLabels(platform::Node& mainText, platform::Node& subText,
                        const PlaceUIElementFn& placeUIElement);

}  // namespace coilrun
