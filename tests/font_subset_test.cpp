// The page carries FreeSans cut down to the characters the labels can show
// (scripts/web/font-subset.sh). Every label the game can show must rasterise to the same pixels
// and the same content size from the cut-down font as from the whole one.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/text.hpp"
#include "snake/desktop_lookups.hpp"

namespace {

std::unique_ptr<platform::Font> LoadFont(const std::string& path) {
  std::string error;
  std::unique_ptr<platform::Font> font = platform::Font::Load(path, error);
  EXPECT_NE(font, nullptr) << path << ": " << error;
  return font;
}

TEST(FontSubset, EveryLabelRasterisesAsFromTheWholeFont) {
  if (!std::filesystem::exists(COILRUN_SUBSET_FONT)) {
    GTEST_SKIP() << "no cut-down font (pyftsubset from fonttools is missing)";
  }
  const std::unique_ptr<platform::Font> whole = LoadFont(coilrun::FindLabelFontFile().path);
  const std::unique_ptr<platform::Font> subset = LoadFont(COILRUN_SUBSET_FONT);
  ASSERT_TRUE(whole && subset);
  std::vector<std::string> texts = {
      "Coilrun", "Press SPACE to begin", "Tap to begin", "START", "GAME OVER", "PAUSED", "", " "};
  for (int level = 0; level <= 100; ++level) {
    texts.push_back(std::to_string(level));
    texts.push_back("Best " + std::to_string(level));
  }
  for (const float pixelScale : {1.0f, 1.5f, 2.0f}) {
    for (const float fontSize : {72.0f, 36.0f, 32.0f}) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(text + " at " + std::to_string(fontSize) + " x " + std::to_string(pixelScale));
        platform::NodePtr a = platform::MakeLabel(*whole, text, pixelScale);
        platform::NodePtr b = platform::MakeLabel(*subset, text, pixelScale);
        platform::SetLabelFontSize(*a, fontSize);
        platform::SetLabelFontSize(*b, fontSize);
        EXPECT_EQ(a->label.contentWidth, b->label.contentWidth);
        EXPECT_EQ(a->label.contentHeight, b->label.contentHeight);
        ASSERT_EQ(a->label.image->width, b->label.image->width);
        ASSERT_EQ(a->label.image->height, b->label.image->height);
        ASSERT_TRUE(a->label.image->rgba == b->label.image->rgba);
      }
    }
  }
}

}  // namespace
