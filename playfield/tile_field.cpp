// World positions map to tiles with floor, so the column left of the field is -1, not 0. Floors
// are clamped to [-1, 16] before they become integers, which keeps the mapping total (NaN and
// huge values land outside) without undefined float-to-int conversions.
#include "playfield/tile_field.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/base/diag.hpp"

namespace coilrun {
namespace {

constexpr int kColumns = 16;
constexpr int kRows = 8;

int FloorToIndex(float sum, int count) {
  const float f = std::floor(sum);
  if (!(f >= -1.0f)) return -1;  // also NaN
  if (f > static_cast<float>(count)) return count;
  return static_cast<int>(f);
}

bool IsOutside(TileIndex t) {
  return t.ix < 0 || t.ix >= kColumns || t.iy < 0 || t.iy >= kRows;
}

// Reaching this is a programming error: stop before any memory outside the field is touched.
TileIndex InsideTileOrAbort(float px, float py, const char* operation) {
  const TileIndex t = WorldToTile(px, py);
  if (IsOutside(t)) {
    std::fprintf(stderr, "%s: position (%g, %g) is outside the tile field\n", operation,
                 static_cast<double>(px), static_cast<double>(py));
    std::fflush(stderr);
    std::abort();
  }
  return t;
}

}  // namespace

TileIndex WorldToTile(float px, float py) {
  return {FloorToIndex(px + halfFieldWidth, kColumns), FloorToIndex(py + halfFieldHeight, kRows)};
}

bool isTileOutside(float px, float py) {
  return IsOutside(WorldToTile(px, py));
}

uint8_t getTileInField(float px, float py, const TileField& field) {
  const TileIndex t = InsideTileOrAbort(px, py, "getTileInField");
  return field[t.ix][t.iy];
}

void SetTileInField(float px, float py, uint8_t t, TileField& field) {
  const TileIndex i = InsideTileOrAbort(px, py, "SetTileInField");
  field[i.ix][i.iy] = t;
}

void ClearTileField(TileField& field) {
  for (auto& column : field) column.fill(TileBlank);
}

void PrintTileField(const TileField& field) {
  // Two hex digits per tile at most, a line end per row, and the closing empty line.
  char text[kRows * (kColumns * 2 + 1) + 1];
  char* out = text;
  char* const last = text + sizeof text;
  for (int iy = 0; iy < kRows; ++iy) {
    for (int ix = 0; ix < kColumns; ++ix) out = std::to_chars(out, last, field[ix][iy], 16).ptr;
    *out++ = '\n';
  }
  *out++ = '\n';
  platform::PrintText(std::string_view(text, static_cast<size_t>(out - text)));
}

}  // namespace coilrun
