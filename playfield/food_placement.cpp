// One process-wide generator feeds every food draw. A draw keeps the top 24 bits of a 32-bit
// value, which a float holds exactly, so it is strictly below 1 and a tile index never reaches
// the field's width or height.
#include "playfield/food_placement.hpp"

#include <cmath>
#include <random>

namespace coilrun {
namespace {

std::mt19937& Generator() {
  static std::mt19937 generator{std::random_device{}()};
  return generator;
}

bool IsNearStartTile(FoodTile tile) {
  const float centerX = std::floor(halfFieldWidth) - halfFieldWidth + 0.5f;
  const float centerY = std::floor(halfFieldHeight) - halfFieldHeight + 0.5f;
  return centerX - 3.0f < tile.x && tile.x < centerX + 3.0f && centerY - 2.0f < tile.z &&
         tile.z < centerY + 2.0f;
}

bool HasBlankTile(const TileField& field) {
  for (const auto& column : field) {
    for (uint8_t tile : column) {
      if (tile == TileBlank) return true;
    }
  }
  return false;
}

void PutFood(platform::Node& foodMesh, TileField& field, FoodTile tile) {
  platform::SetPosition(foodMesh, {tile.x, 0.5f, tile.z});
  SetTileInField(tile.x, tile.z, TileFood, field);
}

}  // namespace

float RandomUnitFloat() {
  return static_cast<float>(Generator()() >> 8) * 0x1p-24f;
}

void SeedRandom(uint64_t seed) {
  Generator().seed(static_cast<std::mt19937::result_type>(seed));
}

FoodTile DrawFoodTile() {
  const float u = RandomUnitFloat();
  const float x = std::floor(u * fieldWidth) - halfFieldWidth + 0.5f;
  const float v = RandomUnitFloat();
  const float z = std::floor(v * fieldHeight) - halfFieldHeight + 0.5f;
  return {x, z};
}

void PlaceFoodForNewGame(platform::Node& foodMesh, TileField& field) {
  FoodTile tile = DrawFoodTile();
  while (IsNearStartTile(tile)) tile = DrawFoodTile();
  PutFood(foodMesh, field, tile);
}

void spawnNewFood(platform::Node& foodMesh, TileField& field) {
  // A snake covering the whole field leaves nowhere to go; its next step ends the game anyway.
  if (!HasBlankTile(field)) {
    foodMesh.visible = false;
    return;
  }
  FoodTile tile = DrawFoodTile();
  while (getTileInField(tile.x, tile.z, field) != TileBlank) tile = DrawFoodTile();
  PutFood(foodMesh, field, tile);
}

}  // namespace coilrun
