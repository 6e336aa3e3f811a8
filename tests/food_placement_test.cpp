/*
 * Checks that food lands on permitted tiles of the 16 by 8 board, and that the node's position and
 * the tile field agree about where. The random tests seed the shared generator first, so a failure
 * repeats, then place food thousands of times and turn each position back into tile indices.
 * Collecting those indices shows both that no forbidden tile is used and that no permitted one is
 * left out. The last two tests fix the board at one blank tile and at none.
 */
#include <array>
#include <cmath>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include "playfield/food_placement.hpp"

namespace coilrun {
namespace {

// Tiles are one unit wide and the board is centred on the origin, with iy running along z: (0, 0)
// gives (-7.5, 0.5, -3.5) and (15, 7) gives (7.5, 0.5, 3.5). Halves are exact in a float, so the
// tests can compare with ==.
glm::vec3 Centre(int ix, int iy) {
  return {static_cast<float>(ix) - 7.5f, 0.5f, static_cast<float>(iy) - 3.5f};
}

int CountTiles(const TileField& field, uint8_t code) {
  int count = 0;
  for (const auto& column : field) {
    for (uint8_t tile : column) count += tile == code ? 1 : 0;
  }
  return count;
}

TEST(FoodPlacement, DrawsAreBelowOneAndReachEveryTileCentre) {
  SeedRandom(1);
  for (int i = 0; i < 100000; ++i) {
    const float u = RandomUnitFloat();
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < 20000; ++i) {
    const FoodTile tile = DrawFoodTile();
    ASSERT_FALSE(isTileOutside(tile.x, tile.z));
    const TileIndex t = WorldToTile(tile.x, tile.z);
    ASSERT_EQ(tile.x, Centre(t.ix, t.iy).x);
    ASSERT_EQ(tile.z, Centre(t.ix, t.iy).z);
    seen.insert({t.ix, t.iy});
  }
  // 16 x 8 tiles. Even draws would hit each about 156 times in 20000, so a missing tile points to
  // a bias, not to bad luck.
  EXPECT_EQ(seen.size(), 128u);
}

TEST(FoodPlacement, SameSeedSameDraws) {
  SeedRandom(42);
  // A braced list is evaluated left to right, so the array keeps the order of the draws.
  const float first[3] = {RandomUnitFloat(), RandomUnitFloat(), RandomUnitFloat()};
  SeedRandom(42);
  for (float u : first) EXPECT_EQ(RandomUnitFloat(), u);
}

TEST(FoodPlacement, NewGameFoodAvoidsTheTilesAroundTheHeadAndReachesAllOthers) {
  SeedRandom(7);
  platform::Node food;
  std::array<std::array<int, 8>, 16> hits{};
  for (int i = 0; i < 20000; ++i) {
    // A fresh field each round, or food from earlier rounds would break the count of one below.
    TileField field{};
    PlaceFoodForNewGame(food, field);
    const TileIndex t = WorldToTile(food.position.x, food.position.z);
    ASSERT_EQ(food.position, Centre(t.ix, t.iy));
    ASSERT_EQ(field[t.ix][t.iy], TileFood);
    ASSERT_EQ(CountTiles(field, TileFood), 1);
    ++hits[t.ix][t.iy];
  }
  for (int ix = 0; ix < 16; ++ix) {
    for (int iy = 0; iy < 8; ++iy) {
      SCOPED_TRACE(testing::Message() << "tile " << ix << ", " << iy);
      // Five columns by three rows centred on tile (8, 4), 15 tiles in all, which leaves 113 that
      // must each be hit.
      const bool nearHead = ix >= 6 && ix <= 10 && iy >= 3 && iy <= 5;
      if (nearHead) {
        EXPECT_EQ(hits[ix][iy], 0);
      } else {
        EXPECT_GT(hits[ix][iy], 0);
      }
    }
  }
}

TEST(FoodPlacement, SpawnedFoodLandsOnlyOnBlankTiles) {
  SeedRandom(3);
  TileField snakeField{};
  for (int ix = 0; ix < 16; ++ix) {
    // Blank where ix + iy is a multiple of 4, so two tiles in each column and 32 in all: (1, 3)
    // gives 16 % 4 = 0 and is blank, (1, 0) gives 7 % 4 = 3 and is snake.
    for (int iy = 0; iy < 8; ++iy)
      snakeField[ix][iy] = (ix * 7 + iy * 3) % 4 != 0 ? TileSnake : TileBlank;
  }
  const int blanks = CountTiles(snakeField, TileBlank);
  platform::Node food;
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < 5000; ++i) {
    TileField field = snakeField;
    spawnNewFood(food, field);
    const TileIndex t = WorldToTile(food.position.x, food.position.z);
    // Looks at the untouched pattern, since the copy already holds the food on that tile.
    ASSERT_EQ(snakeField[t.ix][t.iy], TileBlank);
    ASSERT_EQ(field[t.ix][t.iy], TileFood);
    ASSERT_EQ(CountTiles(field, TileFood), 1);
    ASSERT_EQ(food.position.y, 0.5f);
    seen.insert({t.ix, t.iy});
  }
  EXPECT_EQ(static_cast<int>(seen.size()), blanks);
}

TEST(FoodPlacement, WithOneBlankTileLeftTheFoodGoesThere) {
  TileField field{};
  for (auto& column : field) column.fill(TileSnake);
  // No seed is set here: the only blank of 128 tiles must be found whatever state the generator is
  // in.
  field[3][6] = TileBlank;
  platform::Node food;
  spawnNewFood(food, field);
  EXPECT_EQ(food.position, Centre(3, 6));
  EXPECT_EQ(field[3][6], TileFood);
  EXPECT_TRUE(food.visible);
}

TEST(FoodPlacement, WithNoBlankTileTheFoodStaysAndHides) {
  TileField field{};
  for (auto& column : field) column.fill(TileSnake);
  const TileField before = field;
  platform::Node food;
  food.position = Centre(5, 2);
  spawnNewFood(food, field);
  EXPECT_EQ(food.position, Centre(5, 2));
  EXPECT_FALSE(food.visible);
  // Compares all the tiles, so food written over a snake tile would show.
  EXPECT_EQ(field, before);
}

}  // namespace
}  // namespace coilrun
