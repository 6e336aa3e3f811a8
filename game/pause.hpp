// Pausing play. While paused the Playing updater does not run at all, so the step countdown, the
// glides and the direction request stay exactly as the last frame of play left them. The frame
// that resumes does not run it either: its frame time was spent paused.
#pragma once

#include <functional>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/scene/scene.hpp"
#include "playfield/playing_step.hpp"
#include "presentation/text_overlay.hpp"

namespace coilrun {

struct PlayingPause {
  bool paused = false;
  bool focusLost = false;  // the window lost the keyboard during play; read by the next frame
  bool focused = true;     // the window has the keyboard, as its last focus event said
  bool asked = false;      // Escape where it cannot quit: pause in the next frame of play
};

// Everything the pausable Playing updater works on besides the playing step, made at start-up.
struct PauseControl {
  PlayingPause& pause;
  const KeyboardState& keys;
  platform::Node& mainText;
  TextSetterFn setMainText;
  std::function<void()> emptyHeldKeys;
};

// Focus handler, in every state: the focus is remembered, and losing the keyboard during play asks
// the next frame to pause. Regaining it changes nothing; the player resumes.
void OnPlayingFocus(PlayingPause& pause, const FSM& fsm, bool focused);

// Escape where it cannot quit (a page): play pauses as P pauses it, but a second Escape does not
// resume it. Outside play it does nothing.
void AskPlayingPause(PlayingPause& pause, const FSM& fsm);

// Play that begins in a window without the keyboard (lost during the placement pause, say)
// begins paused, as if the focus had been lost in its first frame.
void StartPlayingPause(PlayingPause& pause);

// The Playing updater: P or Pause toggles the pause, a lost focus pauses, and the playing step
// runs only in frames that are neither paused nor resuming. On resume the held keys are
// forgotten, so a key pressed during the pause steers only once pressed again.
void PausablePlayingUpdate(PauseControl& control, PlayingStep& step, FSM& fsm, float dt);

}  // namespace coilrun
