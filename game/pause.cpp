/*
 * Gathers pause requests as flags and settles them once per frame of play. The focus and Escape
 * handlers only set flags in PlayingPause; PausablePlayingUpdate combines them with the pause keys
 * and updates the label when the outcome changes.
 */
#include "game/pause.hpp"

#include "platform/base/diag.hpp"

namespace coilrun {
namespace {

bool IsPauseKeyHit(const KeyboardState& keys) {
  return IsKeyHit(keys, kKeyP) || IsKeyHit(keys, kKeyPause);
}

void ShowPaused(PauseControl& control) {
  platform::PrintLine("Paused");
  control.setMainText("PAUSED");
}

void HidePaused(PauseControl& control) {
  platform::PrintLine("Resumed");
  control.mainText.visible = false;
  control.emptyHeldKeys();
}

}  // namespace

void OnPlayingFocus(PlayingPause& pause, const FSM& fsm, bool focused) {
  pause.focused = focused;
  if (!focused && fsm.state == GState_Playing) pause.focusLost = true;
}

void AskPlayingPause(PlayingPause& pause, const FSM& fsm) {
  if (fsm.state == GState_Playing) pause.asked = true;
}

void StartPlayingPause(PlayingPause& pause) {
  if (!pause.focused) pause.focusLost = true;
}

void PausablePlayingUpdate(PauseControl& control, PlayingStep& step, FSM& fsm, float dt) {
  PlayingPause& pause = control.pause;
  // The old value is needed to tell a change from a steady state: true with a key hit and no other
  // request gives false, a resume.
  const bool wasPaused = pause.paused;
  // A focus loss in the same poll as a pause key still pauses: the window has no keys to resume.
  pause.paused = (wasPaused != IsPauseKeyHit(control.keys)) || pause.focusLost || pause.asked;
  // Each request counts for one frame; left set, it would keep play paused whatever key is hit.
  pause.focusLost = false;
  pause.asked = false;
  if (!wasPaused && pause.paused) ShowPaused(control);
  if (wasPaused && !pause.paused) HidePaused(control);
  if (wasPaused || pause.paused) return;
  PlayingUpdate(step, fsm, dt);
}

}  // namespace coilrun
