// The updater of play: glides, the step timer, and at each step the turn, the movement pass and
// the head's three tests. The head's tests read the field as the previous step left it
// (prevTileField), never the one being rebuilt.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/scene/scene.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "presentation/sound_effects.hpp"

namespace coilrun {

// Everything the Playing updater works on, made once at start-up.
struct PlayingStep {
  TileField& tileField;
  SnakeList& snake;
  platform::Node& foodMesh;
  const KeyboardState& keys;
  float& playing_stepTimer;          // seconds to the next step
  int64_t& playing_bufferDirection;  // requested direction 0..3, or -1 for none
  std::function<void()> insertBodySegment;
  std::function<void()> spawnNewFood;
  std::function<void(ESound)> playSfx;
  std::function<void(std::string_view)> setStatusText;
};

void PlayingUpdate(PlayingStep& step, FSM& fsm, float dt);

}  // namespace coilrun
