// Text labels drawn with the game's font: the measuring rule, where the glyphs land in the image,
// UTF-8 input, and that setting an unchanged text or size does no work.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "platform/text/text.hpp"

namespace {

using platform::Font;
using platform::Label;
using platform::MakeLabel;
using platform::SetLabelFontSize;
using platform::SetLabelText;

constexpr const char* kFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";

class TextLabel : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    font_ = Font::Load(kFreeSans, error).release();
    ASSERT_NE(font_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete font_;
    font_ = nullptr;
  }

  static platform::NodePtr Make(std::string_view text, float fontSize, float scale = 1.0f) {
    platform::NodePtr node = MakeLabel(*font_, text, scale);
    SetLabelFontSize(*node, fontSize);
    return node;
  }

  static uint8_t Alpha(const Label& label, int x, int y) {
    return label.image->rgba[(static_cast<size_t>(y) * label.image->width + x) * 4 + 3];
  }

  // Largest alpha in the image rows [begin, end).
  static int RowsCoverage(const Label& label, int begin, int end) {
    int most = 0;
    for (int y = begin; y < end; ++y) {
      for (int x = 0; x < label.image->width; ++x) most = std::max<int>(most, Alpha(label, x, y));
    }
    return most;
  }

  static Font* font_;
};

Font* TextLabel::font_ = nullptr;

TEST(TextFont, LoadFailsClearly) {
  std::string error;
  EXPECT_EQ(Font::Load("/nonexistent/FreeSans.ttf", error), nullptr);
  EXPECT_NE(error.find("/nonexistent/FreeSans.ttf"), std::string::npos) << error;

  error.clear();
  std::string notAFont = std::string(COILRUN_TEST_DATA) + "/wav/FILES.tsv";
  EXPECT_EQ(Font::Load(notAFont, error), nullptr);
  EXPECT_NE(error.find("not a font"), std::string::npos) << error;

  // The face index reaches the rasteriser: FreeSans's file holds one face only.
  error.clear();
  EXPECT_NE(Font::Load(kFreeSans, error, 0), nullptr) << error;
  EXPECT_EQ(Font::Load(kFreeSans, error, 1), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(TextLabel, ImageIsExactlyTheContentAtTheScale) {
  float widthAtOne = Make("Coilrun", 72)->label.contentWidth;
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    SCOPED_TRACE(scale);
    auto node = Make("Coilrun", 72, scale);
    const Label& label = node->label;
    EXPECT_EQ(label.image->width, static_cast<int>(label.contentWidth * scale + 0.5f));
    EXPECT_EQ(label.image->height, static_cast<int>(label.contentHeight * scale + 0.5f));
    EXPECT_EQ(label.image->rgba.size(), size_t(label.image->width) * label.image->height * 4);
    // FreeSans's horizontal header: ascent 0.9 em plus descent 0.2 em, 79.2 px at scale 1
    // rounded up to 80 (not the one em of its OS/2 metrics).
    EXPECT_FLOAT_EQ(label.contentHeight, std::ceil(79.2f * scale) / scale);
    EXPECT_NEAR(label.contentWidth, widthAtOne, 1.0f);  // the same size in window units
  }
}

TEST_F(TextLabel, WidthIsTheAdvanceRoundedUpAndHeightCountsLines) {
  float one = Make("W", 36)->label.contentWidth;
  float two = Make("WW", 36)->label.contentWidth;
  EXPECT_EQ(one, std::ceil(one));
  EXPECT_GE(two, 2 * one - 1);  // two advances, rounded up once
  EXPECT_LE(two, 2 * one);

  auto lines = Make("WW\nW\n", 36);
  EXPECT_FLOAT_EQ(lines->label.contentWidth, two);         // the widest line
  EXPECT_FLOAT_EQ(lines->label.contentHeight, 3 * 40.0f);  // 39.6 rounded up, per line
}

TEST_F(TextLabel, EmptyTextIsMeasuredAsASpace) {
  auto empty = Make("", 36);
  auto space = Make(" ", 36);
  EXPECT_GT(empty->label.contentWidth, 0.0f);
  EXPECT_EQ(empty->label.contentWidth, space->label.contentWidth);
  EXPECT_EQ(empty->label.contentHeight, space->label.contentHeight);
  EXPECT_EQ(RowsCoverage(empty->label, 0, empty->label.image->height), 0);
}

TEST_F(TextLabel, GlyphsAreWhiteAntiAliasedAndSitOnTheBaseline) {
  // At 100 px the ascent is 90 px: the baseline is row 90, the descent 20 px below it.
  auto upright = Make("I", 100);
  auto descender = Make("g", 100);
  const Label& label = upright->label;
  for (size_t p = 0; p < label.image->rgba.size(); p += 4) {
    ASSERT_EQ(label.image->rgba[p] & label.image->rgba[p + 1] & label.image->rgba[p + 2], 255);
  }
  EXPECT_EQ(label.image->height, 110);
  EXPECT_EQ(RowsCoverage(label, 0, 15), 0);  // nothing above the cap height
  EXPECT_EQ(RowsCoverage(label, 89, 90), 255);
  EXPECT_EQ(RowsCoverage(label, 91, 110), 0);
  EXPECT_GT(RowsCoverage(descender->label, 95, 110), 0);

  bool partial = false;
  auto round = Make("o", 100);
  for (size_t p = 3; p < round->label.image->rgba.size(); p += 4) {
    partial = partial || (round->label.image->rgba[p] > 0 && round->label.image->rgba[p] < 255);
  }
  EXPECT_TRUE(partial);
}

TEST_F(TextLabel, DecodesUtf8AndSurvivesBadInput) {
  EXPECT_EQ(Make("\xC3\xA9", 40)->label.contentWidth, Make("e", 40)->label.contentWidth);  // é
  EXPECT_GT(RowsCoverage(Make("\xC3\xA9", 40)->label, 0, 40), 0);
  const char* odd[] = {
      "\xFF",              // not a lead byte
      "a\xC3",             // cut-off sequence
      "\xC0\xAF",          // overlong '/'
      "\xED\xA0\x80",      // surrogate
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF0\x9F\x98\x80",  // an emoji FreeSans lacks
      "\t\r",
  };
  for (const char* text : odd) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    auto node = Make(text, 40);
    EXPECT_GT(node->label.contentWidth, 0.0f);
    EXPECT_FLOAT_EQ(node->label.contentHeight, 44.0f);
  }
}

TEST_F(TextLabel, UnchangedValuesDoNoWorkAndChangesReuseTheImage) {
  auto node = Make("100", 32);
  Label& label = node->label;
  uint64_t version = label.image->version;
  const uint8_t* pixels = label.image->rgba.data();
  const char* text = label.text.data();

  SetLabelText(*node, std::string("100"));
  SetLabelFontSize(*node, 32);
  EXPECT_EQ(label.image->version, version);
  EXPECT_EQ(label.image->rgba.data(), pixels);
  EXPECT_EQ(label.text.data(), text);

  SetLabelText(*node, "7");
  EXPECT_GT(label.image->version, version);
  EXPECT_EQ(label.image->rgba.data(), pixels);  // a smaller image fits the old buffer
  EXPECT_EQ(label.text.data(), text);
  EXPECT_LT(label.contentWidth, Make("100", 32)->label.contentWidth);

  version = label.image->version;
  SetLabelFontSize(*node, 64);
  EXPECT_GT(label.image->version, version);
  EXPECT_FLOAT_EQ(label.contentHeight, 71.0f);  // 70.4 rounded up
}

TEST_F(TextLabel, NonsenseSizesStillGiveAnImage) {
  for (float size : {0.0f, -5.0f, std::numeric_limits<float>::quiet_NaN(), 1e9f}) {
    SCOPED_TRACE(size);
    auto node = Make("x", size);
    EXPECT_GT(node->label.image->width, 0);
    EXPECT_GT(node->label.image->height, 0);
    EXPECT_LE(node->label.image->height, 1127);  // the 1024-pixel em's line, 1.1 em
  }
}

}  // namespace
