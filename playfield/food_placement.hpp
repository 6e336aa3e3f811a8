// Where the food goes: a random tile away from the head when a game is placed, a random blank
// tile after each meal. The random source is process-wide and seeded unpredictably at start.
#pragma once

#include <cstdint>

#include "platform/scene/scene.hpp"
#include "playfield/tile_field.hpp"

namespace coilrun {

// A uniform draw in [0, 1), never exactly 1.
float RandomUnitFloat();
void SeedRandom(uint64_t seed);  // tests only; the game never seeds

struct FoodTile {
  float x;  // tile centre, world X
  float z;  // tile centre, world Z
};

FoodTile DrawFoodTile();  // two fresh draws, X first
// New game: a random tile outside the 5 x 3 tiles around the head's start tile (8, 4).
void PlaceFoodForNewGame(platform::Node& foodMesh, TileField& field);
// After a meal: a random blank tile. With no blank tile left the food stays put and is hidden.
void spawnNewFood(platform::Node& foodMesh, TileField& field);

}  // namespace coilrun
