// A closed path through all 128 tiles of the field, so that a snake of any length up to 128 can
// lie on it and step along it for ever: row 0 left to right, rows 1 to 7 back and forth over
// columns 1 to 15, then up column 0. The scene floor, the game's frame counter and the playing-step
// benchmark share it.
#pragma once

#include <array>
#include <cstdint>

#include <glm/glm.hpp>

namespace bench {

inline constexpr int kPathTiles = 128;

struct PathTile {
  int ix;  // 0 to 15, left to right
  int iy;  // 0 to 7, top to bottom
};

// Centre of a tile at the snake's height (world units).
inline glm::vec3 TileCentre(PathTile t) {
  return {static_cast<float>(t.ix) - 7.5f, 0.5f, static_cast<float>(t.iy) - 3.5f};
}

// Direction code from one tile to its neighbour: 0 up (-Z), 1 right (+X), 2 down (+Z), 3 left.
inline int64_t DirectionBetween(PathTile from, PathTile to) {
  if (to.ix > from.ix) return 1;
  if (to.ix < from.ix) return 3;
  return to.iy > from.iy ? 2 : 0;
}

// Heading of a model moving in a direction: its rotation about Y, in radians.
inline float HeadingRadians(int64_t direction) {
  constexpr float kPi = 3.1415927f;
  constexpr float kTurns[4] = {-1.0f, 0.5f, 0.0f, -0.5f};
  return kTurns[direction] * kPi;
}

struct Serpentine {
  std::array<PathTile, kPathTiles> tiles{};
  std::array<int64_t, kPathTiles> directionToNext{};

  Serpentine() {
    int n = 0;
    for (int ix = 0; ix < 16; ++ix) tiles[n++] = {ix, 0};
    for (int iy = 1; iy < 8; ++iy) {
      for (int k = 1; k < 16; ++k) tiles[n++] = {iy % 2 == 1 ? 16 - k : k, iy};
    }
    for (int iy = 7; iy > 0; --iy) tiles[n++] = {0, iy};
    for (int i = 0; i < kPathTiles; ++i) {
      directionToNext[i] = DirectionBetween(tiles[i], tiles[(i + 1) % kPathTiles]);
    }
  }

  // Path index of segment i (0 the head) of a snake of `length` whose head is at `headIndex`.
  static int SegmentIndex(int headIndex, int i) {
    return ((headIndex - i) % kPathTiles + kPathTiles) % kPathTiles;
  }
};

}  // namespace bench
