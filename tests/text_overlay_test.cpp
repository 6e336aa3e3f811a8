#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/shell/headless_shell.hpp"
#include "presentation/stage.hpp"
#include "presentation/text_overlay.hpp"
#include "snake/desktop_lookups.hpp"

namespace {

using coilrun::UIElementPosition;

TEST(TextOverlay, PlacementRoundsHalvesUpAndCentresOnTheContent) {
  struct Case {
    glm::vec2 content;
    glm::vec2 frac;
    glm::vec2 position;
  };
  // Each position is the free space times frac, with halves rounded towards plus infinity. For
  // content 301 wide, (1280 - 301) * 0.5 = 489.5 gives 490. Content wider than the window gets a
  // negative x, and there -360.5 must give -360, where rounding away from zero would give -361.
  const Case cases[] = {
      {{300, 84}, {0.5f, 0.5f}, {490, 318}},
      {{301, 84}, {0.5f, 0.5f}, {490, 318}},  // 489.5 goes up
      {{299, 85}, {0.5f, 0.5f}, {491, 318}},  // 490.5 up, 317.5 up
      {{300, 42}, {0.5f, 0.6f}, {490, 407}},  // 678 * 0.6 = 406.8
      {{2000, 84}, {0.5f, 0.5f}, {-360, 318}},
      {{2001, 84}, {0.5f, 0.5f}, {-360, 318}},  // -360.5 goes up too
      {{1280, 720}, {0.5f, 0.5f}, {0, 0}},
      {{100, 20}, {0.0f, 0.0f}, {0, 0}},
      {{100, 20}, {1.0f, 1.0f}, {1180, 700}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.content.x << "x" << c.content.y);
    EXPECT_EQ(UIElementPosition({1280, 720}, c.content, c.frac), c.position);
  }
}

TEST(TextOverlay, To2Float32KeepsTheOrder) {
  EXPECT_EQ(coilrun::To2Float32(1280, 720), glm::vec2(1280.0f, 720.0f));
}

// GoogleTest builds a new fixture for each test, so a window size changed in one test does not
// reach the next. The font is a member, so it outlives the nodes that the test bodies make from
// it.
struct OverlayFixture : ::testing::Test {
  std::unique_ptr<platform::Font> font = coilrun::LoadLabelFont(coilrun::FindLabelFontFile());
  glm::vec2 window{1280, 720};
  // Captures this rather than a copy of the window, so a later assignment to window takes effect
  // at the next call.
  coilrun::PlaceUIElementFn place = [this](platform::Node& element, glm::vec2 frac) {
    coilrun::PlaceUIElement(element, window, frac);
  };
};

TEST_F(OverlayFixture, EmptySubtitleIsMeasuredAsOneSpaceAndPlacedBelowTheCentre) {
  platform::NodePtr subText = coilrun::MakeSubText(*font, 1.0f, place);
  const platform::Label& label = subText->label;
  EXPECT_EQ(label.fontSize, 36.0f);
  EXPECT_GT(label.contentWidth, 0.0f);
  EXPECT_GT(label.contentHeight, 0.0f);
  // The expected place is worked out from the label's own measured size, so the check does not
  // depend on the exact metrics of the installed font.
  const glm::vec2 expected =
      UIElementPosition(window, {label.contentWidth, label.contentHeight}, coilrun::kSubTextPlace);
  EXPECT_EQ(glm::vec2(subText->position), expected);
  EXPECT_TRUE(subText->visible);
}

TEST_F(OverlayFixture, SettersShowTheirLabelAndOnlyTheCentredOnesMove) {
  platform::NodePtr mainText = coilrun::MakeMainText(*font, 1.0f, place);
  platform::NodePtr statusText = coilrun::MakeStatusText(*font, 1.0f);
  EXPECT_EQ(mainText->label.fontSize, 72.0f);
  EXPECT_EQ(statusText->label.fontSize, 32.0f);
  EXPECT_EQ(statusText->label.text, "0");
  EXPECT_FALSE(statusText->visible);

  // Hidden first, so that the check below can pass only if the setter shows the label again.
  mainText->visible = false;
  coilrun::SetMainText(*mainText, place, "GAME OVER");
  EXPECT_TRUE(mainText->visible);
  const platform::Label& main = mainText->label;
  EXPECT_EQ(glm::vec2(mainText->position),
            UIElementPosition(window, {main.contentWidth, main.contentHeight}, {0.5f, 0.5f}));

  // The texts differ in width, yet the position must stay at (16, 10): this label is not centred
  // again when its text changes. An empty text still leaves it visible.
  for (const char* text : {"7", "100", ""}) {
    coilrun::SetStatusText(*statusText, text);
    EXPECT_TRUE(statusText->visible);
    EXPECT_EQ(statusText->label.text, text);
    EXPECT_EQ(statusText->position, glm::vec3(16, 10, 0));
  }
}

// A narrow window (a phone held upright) draws the centred labels smaller, inside its sides; a
// window with room for them keeps them at their size, pixel for pixel.
TEST_F(OverlayFixture, CentredLabelsShrinkToFitANarrowWindowAndGrowBackWhenItWidens) {
  platform::NodePtr mainText = coilrun::MakeMainText(*font, 2.0f, place);
  coilrun::SetMainText(*mainText, place, "GAME OVER");
  // A reference, so it shows each later measurement; the width and pixels below are copied out to
  // keep the full-size state.
  const platform::Label& main = mainText->label;
  const float fullWidth = main.contentWidth;
  const std::vector<uint8_t> fullPixels = main.image->rgba;
  // Without this the 300 window might need no shrinking: its limit is 0.94 * 300 = 282.
  ASSERT_GT(fullWidth, 300.0f);

  // The order matters: 390 comes after 300. At 300 the label is at most 282 wide, and at 390 it
  // must exceed 312, so the size has to be worked out afresh and not only ever reduced.
  for (const float width : {300.0f, 390.0f, 120.0f}) {
    SCOPED_TRACE(width);
    window = {width, 844.0f};
    coilrun::PlaceCentredLabels(*mainText, *mainText, place);
    EXPECT_LE(main.contentWidth, 0.94f * width);
    EXPECT_GT(main.contentWidth, 0.8f * width);  // the largest size that fits, not much less
    EXPECT_GE(mainText->position.x, 0.0f);
    EXPECT_LE(mainText->position.x + main.contentWidth, width);
    EXPECT_EQ(main.fontSize, 72.0f);  // the size asked for stays; only the drawing is smaller
  }

  // Back to the starting size. Equal pixels show that the label is drawn anew at full size, not
  // stretched from the small drawing.
  window = {1280.0f, 720.0f};
  coilrun::PlaceCentredLabels(*mainText, *mainText, place);
  EXPECT_EQ(main.contentWidth, fullWidth);
  EXPECT_EQ(main.image->rgba, fullPixels);
}

// The title and either prompt at any window shape: the prompt inside the field's width in the
// picture, below the title's box and, where the field has room for both, above its bottom edge;
// at 1280 x 720 both where they always were.
TEST_F(OverlayFixture, ThePromptFitsTheFieldAndKeepsBelowTheTitle) {
  platform::NodePtr mainText = coilrun::MakeMainText(*font, 1.0f, place);
  platform::NodePtr subText = coilrun::MakeSubText(*font, 1.0f, place);
  coilrun::SetMainText(*mainText, place, "Coilrun");
  const glm::vec2 shapes[] = {{1280, 720}, {640, 360}, {390, 844}, {844, 390},
                              {2560, 400}, {300, 150}, {200, 900}, {1000, 1000}};
  for (const char* prompt : {"Press SPACE to begin", "Tap to begin"}) {
    for (const glm::vec2 shape : shapes) {
      SCOPED_TRACE(std::string(prompt) + " at " + std::to_string(int(shape.x)) + " x " +
                   std::to_string(int(shape.y)));
      window = shape;
      coilrun::SetSubText(*subText, place, prompt);
      coilrun::PlaceCentredLabels(*mainText, *subText, place);
      coilrun::KeepSubTextOnTheField(*subText, *mainText, window);
      const platform::Label& sub = subText->label;
      const float field = coilrun::FieldWidthInWindow(shape);
      EXPECT_GE(subText->position.x, std::floor((shape.x - field) / 2));
      EXPECT_LE(subText->position.x + sub.contentWidth, std::ceil((shape.x + field) / 2));
      EXPECT_GE(subText->position.y, mainText->position.y + mainText->label.contentHeight);
      // On the field, where the half of the field below its centred title has room for it.
      if (field / 4 >= mainText->label.contentHeight / 2 + 1.25f * sub.contentHeight) {
        EXPECT_LE(subText->position.y + sub.contentHeight, (shape.y + field / 2) / 2);
      }
    }
  }
  window = {1280, 720};
  coilrun::SetSubText(*subText, place, "Press SPACE to begin");
  coilrun::PlaceCentredLabels(*mainText, *subText, place);
  coilrun::KeepSubTextOnTheField(*subText, *mainText, window);
  const platform::Label& sub = subText->label;
  EXPECT_EQ(
      glm::vec2(subText->position),
      UIElementPosition(window, {sub.contentWidth, sub.contentHeight}, coilrun::kSubTextPlace));
}

TEST(TextOverlay, PixelScaleFollowsTheFramebuffer) {
  platform::HeadlessShell shell(1280, 720);
  EXPECT_EQ(coilrun::LabelPixelScale(shell), 1.0f);
  shell.Resize(1280, 720, 2.0f);
  EXPECT_EQ(coilrun::LabelPixelScale(shell), 2.0f);
  shell.Resize(0, 0);
  EXPECT_EQ(coilrun::LabelPixelScale(shell), 1.0f);
}

#if !defined(_WIN32)  // fontconfig's own configuration: Windows builds have no fontconfig
// Fontconfig set up to know no regular FreeSans: with no font at all, with only DejaVu, whose face
// it then offers in FreeSans's place, and with only FreeSans's bold or oblique face, which it
// offers for the regular one. Each way start-up stops and names the package to install.
TEST(TextOverlayDeathTest, NoFreeSansStopsStartUpNamingThePackage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: fontconfig not yet read
  // A folder of this run's own, made once: each check's child process runs the test again from
  // the top and finds the folder through the environment. One named after the process was left
  // behind by every child, and a later run whose process had that number found it taken.
  constexpr const char* kFolderVariable = "COILRUN_FONTCONFIG_TEST_FOLDER";
  const char* made = std::getenv(kFolderVariable);
  std::filesystem::path folder;
  if (made != nullptr) {
    folder = made;
  } else {
    std::string name =
        (std::filesystem::temp_directory_path() / "coilrun_fontconfig_XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    folder = name;
    std::filesystem::create_directories(folder / "empty");
    for (const char* face : {"FreeSansBold.ttf", "FreeSansOblique.ttf"}) {
      std::filesystem::create_directories(folder / face);
      std::filesystem::copy_file(std::filesystem::path("/usr/share/fonts/truetype/freefont") / face,
                                 folder / face / face);
    }
    setenv(kFolderVariable, folder.c_str(), 1);
  }
  for (const std::string& fonts :
       {std::string("empty"), std::string("/usr/share/fonts/truetype/dejavu"),
        (folder / "FreeSansBold.ttf").string(), (folder / "FreeSansOblique.ttf").string()}) {
    const std::filesystem::path config = folder / "fonts.conf";
    std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << fonts
                          << "</dir><cachedir>" << folder.string() << "</cachedir></fontconfig>\n";
    EXPECT_EXIT(
        {
          setenv("FONTCONFIG_FILE", config.c_str(), 1);
          coilrun::FindLabelFontFile();
        },
        ::testing::ExitedWithCode(EXIT_FAILURE),
        "Error loading font FreeSans: .*install the package fonts-freefont-ttf")
        << fonts;
  }
  unsetenv(kFolderVariable);
  std::filesystem::remove_all(folder);
}
#endif

TEST(TextOverlayDeathTest, MissingFontStopsStartUpWithAMessage) {
  EXPECT_EXIT(coilrun::LoadLabelFont({.path = "/nonexistent/FreeSans.ttf"}),
              ::testing::ExitedWithCode(EXIT_FAILURE), "Error loading font /nonexistent/FreeSans");
}

}  // namespace
