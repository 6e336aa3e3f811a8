// Presses from devices other than the keyboard, turned into the key presses and releases the
// game's key rules already know. The rules read a held key only once it has been held over a
// frame's end, so a press and release that come within one event poll (what a tap, a swipe or a
// quick pad press naturally becomes) would steer in some directions and not in others. Here every
// such key is held until a frame has seen it held, and released at a later poll.
//
// - A gesture is a key tapped: pressed at the next poll and released two polls later. A swipe taps
//   its arrow key, a tap Space (which starts a game from the title screen and does nothing in
//   play), the on-screen pause control P.
// - A pad is read at every poll: the d-pad and the left stick hold the arrow keys (the stick
//   only outside its dead zone, in the direction of its larger axis, so that a resting stick
//   steers nowhere); A holds Space; Start holds Space and P (a game starts from the title screen
//   when Space is released, and P pauses and resumes play). A key is held while any pad or tap
//   holds it, and for at least two polls.
// - A pad that goes away lets go of everything it held.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <vector>

#include "input/keyboard_state.hpp"
#include "platform/shell/gamepad.hpp"
#include "platform/shell/gestures.hpp"

namespace coilrun {

class DeviceKeys {
 public:
  using KeyFn = std::function<void(int key)>;

  DeviceKeys(KeyFn press, KeyFn release);

  // A key tapped by a gesture since the last poll.
  void Tap(int key);
  void Tap(platform::Gesture gesture);
  // One event poll: the pads connected now. Releases what is due, then presses what is new.
  void Poll(std::span<const platform::GamepadState> pads);

  static constexpr float kStickDeadZone = 0.5f;

 private:
  static constexpr int kKeys = 4 + 2;  // arrows, Space, P
  struct Held {
    bool tapped = false;  // a tap holds it until its polls are up
    int polls = -1;       // polls since it was pressed; -1: not pressed
  };
  static std::array<bool, kKeys> KeysOf(const platform::GamepadState& pad);

  KeyFn press_;
  KeyFn release_;
  std::array<Held, kKeys> held_{};
  std::vector<int> taps_;
};

}  // namespace coilrun
