/*
 * Checks colour lookup by name: known names match in any letter case and give fixed RGB values,
 * while a name that does not match as a whole gives an empty optional.
 */
#include <gtest/gtest.h>

#include <string>

#include "presentation/named_colors.hpp"

namespace {

using coilrun::NamedColor;

TEST(NamedColors, KnownNamesInAnyCaseGiveThreeDecimalComponents) {
  struct Case {
    const char* name;
    glm::vec3 rgb;
  };
  const Case cases[] = {
      {"SeaGreen", {0.180f, 0.545f, 0.341f}},
      {"seagreen", {0.180f, 0.545f, 0.341f}},
      {"Gold", {1.0f, 0.843f, 0.0f}},
      {"GoldenRod", {0.855f, 0.647f, 0.125f}},
      {"ORANGE", {1.0f, 0.647f, 0.0f}},
      {"Red", {1.0f, 0.0f, 0.0f}},
      {"aliceblue", {0.941f, 0.973f, 1.0f}},
      {"YellowGreen", {0.604f, 0.804f, 0.196f}},
      {"LightGoldenrodYellow", {0.980f, 0.980f, 0.824f}},
      {"grey", {0.502f, 0.502f, 0.502f}},
      {"gray", {0.502f, 0.502f, 0.502f}},
      {"RebeccaPurple", {0.400f, 0.200f, 0.600f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rgb = NamedColor(c.name);
    // Ends the test on a missing name, since the next line dereferences the optional.
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(*rgb, c.rgb);  // exact: both sides are the float nearest the three-decimal value
  }
}

TEST(NamedColors, UnknownNamesGiveNothing) {
  const std::string tooLong(64, 'a');
  // Near misses must fail too: "aliceblu" lacks a letter, "goldenrodx" has one too many, and inner
  // or trailing spaces are not stripped.
  for (const char* name : {"", "sea green", "seagreen ", "transparent", "goldenrodx", "aliceblu",
                           "zzz", tooLong.c_str()}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NamedColor(name).has_value());
  }
}

}  // namespace
