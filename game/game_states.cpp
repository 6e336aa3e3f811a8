/*
 * Takes the game round its loop of states: an updater asks for the next state by assigning
 * fsm.state, and the enders and starters run in the transition that follows. Init rebuilds the
 * title picture and the three-segment snake, placement moves that same snake onto a cleared tile
 * field, and game over leads back to init. Title, placement and game over share gameSession.timer
 * as their countdown, so each starter sets it before the updater counts it down.
 */
#include "game/game_states.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/base/diag.hpp"
#include "playfield/food_placement.hpp"
#include "playfield/movement_tweens.hpp"
#include "presentation/stage.hpp"

namespace coilrun {
namespace {

void PutOnTitle(platform::Node& model, glm::vec3 position) {
  platform::SetPosition(model, position);
  platform::SetRotationX(model, 0.0f);
  platform::SetRotationY(model, kHalfPi);
  platform::SetRotationZ(model, 0.0f);
}

void MakeThreeSegmentSnake(const SnakeModels& models, SnakeList& snake) {
  // Dropping the old list releases the grown copies, already detached from the container.
  snake.clear();
  // The head goes in first because PlacementStart walks the list in this order, setting each
  // segment one tile further left.
  snake.push_back({.segType = 0, .model = models.head, .direction = 1, .hold = false});
  snake.push_back({.segType = 1, .model = models.body, .direction = 1, .hold = false});
  snake.push_back({.segType = 2, .model = models.tail, .direction = 1, .hold = false});
}

// Counts the shared countdown down; true once it has run out.
bool CountDown(float dt) {
  // A timer of exactly zero counts as run out, and it stays run out until someone sets it again.
  gameSession.timer -= dt;
  return gameSession.timer <= 0.0f;
}

}  // namespace

void InitUpdate(FSM& fsm, const TextSetterFn& setMainText, const SnakeModels& models,
                platform::Node& foodMesh, SnakeList& snake, int64_t& bodyColorAlternate) {
  setMainText("Coilrun");
  platform::RemoveAllChildren(*models.bodyContainer);
  MakeThreeSegmentSnake(models, snake);
  PutOnTitle(*models.head, kTitleHeadPosition);
  PutOnTitle(*models.body, kTitleBodyPosition);
  PutOnTitle(*models.tail, kTitleTailPosition);
  platform::SetPosition(foodMesh, kFoodRestPosition);
  // Food placement hides the food when the snake filled the whole field.
  foodMesh.visible = true;
  fsm.state = GState_TitleSequence;
  bodyColorAlternate = 0;
}

void InitEnd(FSM&) {
  platform::PrintLine("FSM: Leaving INIT state");
}

void TitleSequenceStart(FSM&, bool& titleSeq_subtitle_blink, const TextSetterFn& setSubText,
                        platform::Node& subText, const PlaySfxFn& playSfx,
                        std::string_view startPrompt) {
  platform::PrintLine("FSM: I am now in Title Sequence START event");
  gameSession.timer = 1.0f;
  titleSeq_subtitle_blink = false;
  setSubText(startPrompt);
  // Hidden to agree with the blink flag, so the prompt first shows when the first second has run
  // out and hides again a second later.
  subText.visible = false;
  playSfx(Sound_Menu);
}

void TitleSequenceUpdate(FSM& fsm, float dt, bool& titleSeq_subtitle_blink, platform::Node& subText,
                         const KeyboardState& keys) {
  if (CountDown(dt)) {
    gameSession.timer = 1.0f;
    titleSeq_subtitle_blink = !titleSeq_subtitle_blink;
    subText.visible = titleSeq_subtitle_blink;
  }
  if (IsKeyUp(keys, kKeySpace)) fsm.state = GState_Placement;
}

void TitleSequenceEnd(FSM&, platform::Node& mainText, platform::Node& subText) {
  mainText.visible = false;
  subText.visible = false;
}

void PlacementStart(FSM&, const TextSetterFn& setMainText, const TextSetterFn& setStatusText,
                    const PlaySfxFn& playSfx, TileField& tileField, SnakeList& snake,
                    platform::Node& foodMesh) {
  platform::PrintLine("FSM: Placement");
  setMainText("START");
  gameSession.timer = 1.0f;
  playSfx(Sound_Start);
  ClearTileField(tileField);
  // Centre of the middle tile, with the origin at the field's middle: a half width of 8 would give
  // 0.5, and one of 8.5 would give 0.
  const float centerX = std::floor(halfFieldWidth) - halfFieldWidth + 0.5f;
  const float centerY = std::floor(halfFieldHeight) - halfFieldHeight + 0.5f;
  float sx = centerX;
  const float sy = centerY;
  for (SnakeSegment& segment : snake) {
    platform::SetPosition(*segment.model, {sx, 0.5f, sy});
    SetTileInField(sx, sy, TileSnake, tileField);
    // From a centerX of 0.5 the head lands at 0.5, the body at -0.5 and the tail at -1.5.
    sx -= 1.0f;
  }
  // Comes after the loop, since the food keeps off the tiles marked there.
  PlaceFoodForNewGame(foodMesh, tileField);
  setStatusText("0");
  gameSession.level = 0;
  // Matches StepTimeForLevel(0): 0.2 + 0.6 * 1.
  gameSession.stepTime = 0.8f;
}

void PlacementUpdate(FSM& fsm, float dt) {
  if (CountDown(dt)) fsm.state = GState_Playing;
}

void PlacementEnd(FSM&, platform::Node& mainText, const TileField& tileField) {
  mainText.visible = false;
  PrintTileField(tileField);
}

void PlayingStart(FSM&, float& playing_stepTimer) {
  platform::PrintLine("FSM: Start Playing");
  playing_stepTimer = 0.0f;
}

void PlayingEnd(FSM&) {
  DropAllTweens();
}

void GameOverStart(FSM&, const TextSetterFn& setMainText, const PlaySfxFn& playSfx) {
  setMainText("GAME OVER");
  gameSession.timer = 3.0f;
  playSfx(Sound_GameOver);
}

void GameOverUpdate(FSM& fsm, float dt) {
  if (CountDown(dt)) fsm.state = GState_Init;
}

float SecondsToNextChange(const FSM& fsm, bool paused) {
  // A requested state has not had its transition yet, so the timer still belongs to the old state
  // and must not be used as a wait.
  if (fsm.state != fsm.prevState) return 0.0f;
  switch (fsm.state) {
    case GState_TitleSequence:
    case GState_Placement:
    case GState_GameOver:
      return std::max(gameSession.timer, 0.0f);
    case GState_Playing:
      return paused ? std::numeric_limits<float>::infinity() : 0.0f;
    case GState_Init:
      break;
  }
  // Init requests the title in its update, so it normally returns at the first check; 0 here means
  // no waiting.
  return 0.0f;
}

}  // namespace coilrun
