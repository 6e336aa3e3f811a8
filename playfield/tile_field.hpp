// The tile field: the game's logical picture of the 16 x 8 playfield, one code per tile. The
// models carry the real positions; the field mirrors them, and every operation takes world
// positions (X, Z), mapped to tiles with floor, never truncation.
#pragma once

#include <array>
#include <cstdint>

namespace coilrun {

inline constexpr float fieldWidth = 16.0f;
inline constexpr float fieldHeight = 8.0f;
inline constexpr float halfFieldWidth = 8.0f;
inline constexpr float halfFieldHeight = 4.0f;

enum ETile : uint8_t {
  TileBlank = 0,
  TileSnake = 1,
  TileFood = 2,
};

// Indexed [ix][iy]: column ix 0..15 along +X, row iy 0..7 along +Z (row 0 is the top row).
using TileField = std::array<std::array<uint8_t, 8>, 16>;

struct TileIndex {
  int ix;  // column, -1..16 (outside the field below 0 and above 15)
  int iy;  // row, -1..8

  friend bool operator==(const TileIndex&, const TileIndex&) = default;
};

TileIndex WorldToTile(float px, float py);
bool isTileOutside(float px, float py);
// Lookups accept only positions inside the field; anything else is a programming error and
// stops the program (loudly, in every build) rather than touching memory outside the field.
uint8_t getTileInField(float px, float py, const TileField& field);
void SetTileInField(float px, float py, uint8_t t, TileField& field);
void ClearTileField(TileField& field);
// Eight lines of sixteen hex digits, top row first, then an empty line.
void PrintTileField(const TileField& field);

}  // namespace coilrun
