/*
 * Checks how world positions map to the tiles of a 16 by 8 field centred on the origin, and how
 * tiles are written, read, cleared and printed. The column is floor(x) + 8 and the row floor(z) +
 * 4, and the field is indexed by column first. Reads and writes take world positions and end the
 * program outside the field, so a caller has to test the position beforehand.
 */
#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/base/diag.hpp"
#include "playfield/tile_field.hpp"
#include "tests/playfield_rig.hpp"  // PrintTo for tile indices

namespace coilrun {

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct MappingCase {
  float x, z;
  TileIndex tile;
  bool outside;
};

TEST(TileField, MapsWorldPositionsWithFloor) {
  const MappingCase cases[] = {
      {-8.0f, -4.0f, {0, 0}, false},
      {7.99f, 3.99f, {15, 7}, false},
      {0.5f, 0.5f, {8, 4}, false},
      {-0.5f, -0.5f, {7, 3}, false},
      {8.0f, 0.5f, {16, 4}, true},
      {-8.01f, 0.5f, {-1, 4}, true},
      {0.5f, 4.0f, {8, 8}, true},
      {0.5f, -4.01f, {8, -1}, true},
      // Truncation toward zero would wrongly give column 0 and row 0 here.
      {-8.5f, 0.5f, {-1, 4}, true},
      {0.5f, -4.5f, {8, -1}, true},
      // Far away and NaN stay outside instead of wrapping into the field.
      {1e30f, -1e30f, {16, -1}, true},
      {kNaN, 0.5f, {-1, 4}, true},
      {0.5f, kNaN, {8, -1}, true},
  };
  for (const MappingCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.z << ")");
    // The index is checked for outside positions too: it lands just past the edge, such as column
    // 16 or -1, and it is up to the caller to ask whether it is outside.
    EXPECT_EQ(WorldToTile(c.x, c.z), c.tile);
    EXPECT_EQ(isTileOutside(c.x, c.z), c.outside);
  }
}

TEST(TileField, EveryTileCentreIsInsideAndAddressesItsOwnTile) {
  TileField field{};
  // Stays untouched, to show that writes reach only the field passed in.
  TileField other{};
  for (int ix = 0; ix < 16; ++ix) {
    for (int iy = 0; iy < 8; ++iy) {
      const float x = static_cast<float>(ix) - 8.0f + 0.5f;
      const float z = static_cast<float>(iy) - 4.0f + 0.5f;
      ASSERT_FALSE(isTileOutside(x, z));
      ASSERT_EQ(WorldToTile(x, z), (TileIndex{ix, iy}));
      // The sum modulo 3 goes through all three tile values and differs between neighbours, so a
      // shift by one column or row would show.
      SetTileInField(x, z, static_cast<uint8_t>((ix + iy) % 3), field);
    }
  }
  for (int ix = 0; ix < 16; ++ix) {
    for (int iy = 0; iy < 8; ++iy) {
      const float x = static_cast<float>(ix) - 7.5f;
      const float z = static_cast<float>(iy) - 3.5f;
      EXPECT_EQ(field[ix][iy], (ix + iy) % 3);
      EXPECT_EQ(getTileInField(x, z, field), (ix + iy) % 3);
      EXPECT_EQ(getTileInField(x, z, other), TileBlank);
    }
  }
  ClearTileField(field);
  EXPECT_EQ(field, TileField{});
}

std::string Printout(const TileField& field) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  PrintTileField(field);
  // Detaches the stream before out is destroyed at the return; otherwise later diagnostics would
  // write to a dead object.
  platform::SetDiagnosticStream(nullptr);
  return out.str();
}

TEST(TileField, PrintsEightRowsTopFirstThenAnEmptyLine) {
  TileField field{};
  const std::string zeros = "0000000000000000\n";
  EXPECT_EQ(Printout(field), zeros + zeros + zeros + zeros + zeros + zeros + zeros + zeros + "\n");

  // The first placement: snake on (6..8, 4), food on (12, 1).
  for (float x : {0.5f, -0.5f, -1.5f}) SetTileInField(x, 0.5f, TileSnake, field);
  // Column floor(4.5) + 8 = 12, row floor(-2.5) + 4 = 1: the 2 appears in the second printed line.
  // Each line runs along the columns, although the array is indexed by column first.
  SetTileInField(4.5f, -2.5f, TileFood, field);
  EXPECT_EQ(Printout(field),
            "0000000000000000\n"
            "0000000000002000\n"
            "0000000000000000\n"
            "0000000000000000\n"
            "0000001110000000\n"
            "0000000000000000\n"
            "0000000000000000\n"
            "0000000000000000\n"
            "\n");
}

TEST(TileFieldDeathTest, LookupsOutsideTheFieldStopTheProgram) {
  // The lookups run in child processes, so this field is not changed by them. The -4.5 and -8.5
  // positions would slip in as row 0 and column 0 if the mapping truncated.
  TileField field{};
  EXPECT_DEATH(getTileInField(8.0f, 0.5f, field), "outside the tile field");
  EXPECT_DEATH(getTileInField(0.5f, -4.5f, field), "outside the tile field");
  EXPECT_DEATH(SetTileInField(-8.5f, 0.5f, TileSnake, field), "outside the tile field");
  EXPECT_DEATH(SetTileInField(kNaN, 0.5f, TileSnake, field), "outside the tile field");
}

}  // namespace
}  // namespace coilrun
