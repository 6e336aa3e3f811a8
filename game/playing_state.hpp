// What only the Playing state works on, kept in one record that its callbacks (and the focus
// handler, which pauses play) capture. The step and pause records refer to the fields beside
// them, so the record is made once, inside Game, and never moved.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "game/pause.hpp"
#include "playfield/playing_step.hpp"
#include "playfield/snake_body.hpp"

namespace coilrun {

struct PlayingState {
  float playing_stepTimer = 0.0f;        // seconds to the next step
  int64_t playing_bufferDirection = -1;  // requested direction 0..3, or -1 for none
  PlayingPause playing_pause;
  std::optional<SnakeGrowth> growth;
  std::function<void()> insertBodySegment;  // grows the snake by one segment at its tail end
  std::optional<PlayingStep> step;
  std::optional<PauseControl> pauseControl;
};

}  // namespace coilrun
