// The cost of play per frame: a full snake step at several lengths, and advancing a full field
// of glides. The snake runs around a closed serpentine through all 128 tiles, so it can step
// forever; before each step the head's target tile is cleared, which keeps a 128-long snake alive
// (its target is the tail's tile) and keeps the food from being eaten.
#include <array>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/scene/scene.hpp"
#include "playfield/movement_tweens.hpp"
#include "playfield/playing_step.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "serpentine.hpp"

namespace coilrun {
namespace {

constexpr int kTiles = bench::kPathTiles;
constexpr float kFrameTime = 1.0f / 60.0f;

struct SteppingSnake {
  bench::Serpentine path;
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
      platform::SetPosition(*model, bench::TileCentre(path.tiles[at]));
      const int64_t direction = i == 0 ? path.directionToNext[at - 1] : path.directionToNext[at];
      snake.push_back({i == 0 ? 0 : i + 1 == length ? 2 : 1, model, direction, false});
      SetTileInField(model->position.x, model->position.z, TileSnake, field);
      models.push_back(std::move(model));
    }
    platform::SetPosition(food, bench::TileCentre(path.tiles[(headIndex + 1) % kTiles]));
  }

  void Step() {
    bufferDirection = path.directionToNext[headIndex];
    const glm::vec3 target = bench::TileCentre(path.tiles[(headIndex + 1) % kTiles]);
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
