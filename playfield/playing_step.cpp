// One frame of play: glides first, then the countdown, and at a step the turn and the movement
// pass. Only the head is tested, against the field as the previous step left it: every other
// segment moves into the tile its leader held when the step began.
#include "playfield/playing_step.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/base/diag.hpp"
#include "playfield/movement_tweens.hpp"

namespace coilrun {
namespace {

enum class EHeadOutcome { Moves, Eats, EndsGame };

void EndGame(PlayingStep& step, FSM& fsm, std::string_view line, ESound sound) {
  platform::PrintLine(line);
  fsm.state = GState_GameOver;
  step.playSfx(sound);
}

EHeadOutcome TestHead(PlayingStep& step, FSM& fsm, const TileField& prevTileField, float tx,
                      float ty) {
  if (isTileOutside(tx, ty)) {
    EndGame(step, fsm, "Detected leaving playfield", Sound_OutOfField);
    return EHeadOutcome::EndsGame;
  }
  EHeadOutcome outcome = EHeadOutcome::Moves;
  if (getTileInField(tx, ty, prevTileField) == TileFood) {
    step.playSfx(Sound_Eat);
    speedUp();
    step.insertBodySegment();
    outcome = EHeadOutcome::Eats;
  }
  if (getTileInField(tx, ty, prevTileField) == TileSnake) {
    EndGame(step, fsm, "Detected collision with self", Sound_SelfCollide);
    return EHeadOutcome::EndsGame;
  }
  return outcome;
}

void Turn(PlayingStep& step) {
  SnakeSegment& shead = step.snake.front();
  const int64_t request = step.playing_bufferDirection;
  if (request != -1 && request != shead.direction && std::abs(request - shead.direction) != 2) {
    shead.direction = request;
  }
  // A reverse request is dropped, not kept for a later step.
  step.playing_bufferDirection = -1;
}

// Moves every segment one tile, head first; returns whether the head ate. A segment inserted
// by growth in front of the tail is visited in the same pass.
bool MovementPass(PlayingStep& step, FSM& fsm, const TileField& prevTileField) {
  int64_t leadDirection = -1;
  bool spawnNewFood = false;
  for (auto it = step.snake.begin(); it != step.snake.end(); ++it) {
    SnakeSegment& seg = *it;
    platform::Node& model = *seg.model;
    if (seg.hold) {
      SetTileInField(model.position.x, model.position.z, TileSnake, step.tileField);
      seg.hold = false;
      continue;
    }
    const int64_t d = seg.direction;
    const DirectionStep& dir = DirectionTable(d);
    if (leadDirection != -1) seg.direction = leadDirection;
    ApplyHeading(model, dir.ry);
    const float tx = model.position.x + dir.sx;
    const float ty = model.position.z + dir.sy;
    if (it == step.snake.begin()) {
      const EHeadOutcome outcome = TestHead(step, fsm, prevTileField, tx, ty);
      if (outcome == EHeadOutcome::EndsGame) return false;
      spawnNewFood = outcome == EHeadOutcome::Eats;
    }
    AppendPositionTween(
        {model.position, {tx, model.position.y, ty}, &model, gameSession.stepTime * 0.8f, 0.0f});
    SetTileInField(tx, ty, TileSnake, step.tileField);
    leadDirection = d;
  }
  return spawnNewFood;
}

void Step(PlayingStep& step, FSM& fsm) {
  // Read before any speed-up of this step: the next interval has the length that held before.
  step.playing_stepTimer = gameSession.stepTime;
  // A glide a long frame left unfinished ends now, so every segment starts on a tile centre.
  FinishAllTweens();
  const TileField prevTileField = step.tileField;
  ClearTileField(step.tileField);
  const glm::vec3 food = step.foodMesh.position;
  SetTileInField(food.x, food.z, TileFood, step.tileField);
  Turn(step);
  if (MovementPass(step, fsm, prevTileField)) step.spawnNewFood();
}

// Later tests overwrite earlier ones: left beats right, right beats up and down, up beats down.
void ReadDirectionKeys(PlayingStep& step) {
  const KeyboardState& keys = step.keys;
  if (IsKeyDown(keys, kKeyW) || IsKeyDown(keys, kKeyUp)) {
    step.playing_bufferDirection = 0;
  } else if (IsKeyHit(keys, kKeyS) || IsKeyHit(keys, kKeyDown)) {
    step.playing_bufferDirection = 2;
  }
  if (IsKeyDown(keys, kKeyD) || IsKeyDown(keys, kKeyRight)) step.playing_bufferDirection = 1;
  if (IsKeyDown(keys, kKeyA) || IsKeyDown(keys, kKeyLeft)) step.playing_bufferDirection = 3;
}

void ShowLevel(PlayingStep& step) {
  char text[24];
  const std::to_chars_result written = std::to_chars(text, text + sizeof text, gameSession.level);
  step.setStatusText(std::string_view(text, static_cast<size_t>(written.ptr - text)));
}

}  // namespace

void PlayingUpdate(PlayingStep& step, FSM& fsm, float dt) {
  // 1. Glides.
  UpdateTweens(dt);
  // 2. Countdown. A NaN frame time leaves the timer as it was: a NaN timer would never run out.
  const float left = step.playing_stepTimer - dt;
  if (!std::isnan(left)) step.playing_stepTimer = left;
  // 3. The step.
  if (left <= 0.0f) Step(step, fsm);
  // 4. Keys.
  ReadDirectionKeys(step);
  // 5. Level counter.
  ShowLevel(step);
}

}  // namespace coilrun
