// The cost of play per frame: a full snake step at several lengths, and advancing a full field
// of glides. The snake runs around a closed serpentine through all 128 tiles, so it can step
// forever; before each step the head's target tile is cleared, which keeps a 128-long snake alive
// (its target is the tail's tile) and keeps the food from being eaten.
#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/scene.hpp"
#include "playfield/movement_tweens.hpp"
#include "playfield/playing_step.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"

namespace coilrun {
namespace {

constexpr int kTiles = 128;
constexpr float kFrameTime = 1.0f / 60.0f;

glm::vec3 Centre(TileIndex t) {
  return {static_cast<float>(t.ix) - 7.5f, 0.5f, static_cast<float>(t.iy) - 3.5f};
}

int64_t DirectionBetween(TileIndex from, TileIndex to) {
  if (to.ix > from.ix) return 1;
  if (to.ix < from.ix) return 3;
  return to.iy > from.iy ? 2 : 0;
}

// Row 0 left to right, rows 1 to 7 back and forth over columns 1 to 15, then up column 0.
struct Serpentine {
  std::array<TileIndex, kTiles> tiles;
  std::array<int64_t, kTiles> directionToNext;

  Serpentine() {
    int n = 0;
    for (int ix = 0; ix < 16; ++ix) tiles[n++] = {ix, 0};
    for (int iy = 1; iy < 8; ++iy) {
      for (int k = 1; k < 16; ++k) tiles[n++] = {iy % 2 == 1 ? 16 - k : k, iy};
    }
    for (int iy = 7; iy > 0; --iy) tiles[n++] = {0, iy};
    for (int i = 0; i < kTiles; ++i) {
      directionToNext[i] = DirectionBetween(tiles[i], tiles[(i + 1) % kTiles]);
    }
  }
};

struct SteppingSnake {
  Serpentine path;
  std::vector<platform::NodePtr> models;
  platform::Node food;
  TileField field{};
  SnakeList snake;
  KeyboardState keys;
  float stepTimer = 0.0f;
  int64_t bufferDirection = -1;
  FSM fsm;
  PlayingStep step{field,           snake, food,  keys,          stepTimer,
                   bufferDirection, [] {}, [] {}, [](ESound) {}, [](std::string_view) {}};
  int headIndex;  // position of the head along the path

  explicit SteppingSnake(int length) : headIndex(length - 1) {
    gameSession = NewGame();
    fsm.state = fsm.prevState = GState_Playing;
    for (int i = 0; i < length; ++i) {
      const int at = headIndex - i;
      platform::NodePtr model = platform::MakeNode();
      platform::SetPosition(*model, Centre(path.tiles[at]));
      const int64_t direction = i == 0 ? path.directionToNext[at - 1] : path.directionToNext[at];
      snake.push_back({i == 0 ? 0 : i + 1 == length ? 2 : 1, model, direction, false});
      SetTileInField(model->position.x, model->position.z, TileSnake, field);
      models.push_back(std::move(model));
    }
    platform::SetPosition(food, Centre(path.tiles[(headIndex + 1) % kTiles]));
  }

  void Step() {
    bufferDirection = path.directionToNext[headIndex];
    const glm::vec3 target = Centre(path.tiles[(headIndex + 1) % kTiles]);
    SetTileInField(target.x, target.z, TileBlank, field);
    stepTimer = 0.0f;
    PlayingUpdate(step, fsm, kFrameTime);
    headIndex = (headIndex + 1) % kTiles;
  }
};

void BM_PlayingStep(benchmark::State& state) {
  DropAllTweens();
  SteppingSnake snake(static_cast<int>(state.range(0)));
  for (auto _ : state) snake.Step();
  if (snake.fsm.state != GState_Playing) state.SkipWithError("the snake died");
  state.SetItemsProcessed(state.iterations() * state.range(0));
  DropAllTweens();
}
BENCHMARK(BM_PlayingStep)->Arg(3)->Arg(32)->Arg(128);

void BM_UpdateTweens(benchmark::State& state) {
  DropAllTweens();
  std::vector<platform::Node> nodes(kTiles);
  for (platform::Node& node : nodes) {
    AppendPositionTween({{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, &node, 1e9f, 0.0f});
  }
  for (auto _ : state) UpdateTweens(kFrameTime);
  if (positionTweens.size() != kTiles) state.SkipWithError("a glide finished");
  state.SetItemsProcessed(state.iterations() * kTiles);
  DropAllTweens();
}
BENCHMARK(BM_UpdateTweens);

}  // namespace
}  // namespace coilrun
