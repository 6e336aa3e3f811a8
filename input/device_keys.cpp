#include "input/device_keys.hpp"

#include <cmath>

namespace coilrun {
namespace {

// The keys a device can hold, by slot.
constexpr std::array<int, 6> kSlotKeys = {kKeyUp, kKeyRight, kKeyDown, kKeyLeft, kKeySpace, kKeyP};
constexpr size_t kUp = 0, kRight = 1, kDown = 2, kLeft = 3, kSpace = 4, kP = 5;
// Pressed at one poll, released no sooner than two polls later: the frame after the press ends
// with the key held, and the frame after that reads it as held.
constexpr int kMinPolls = 2;
constexpr size_t kExpectedTaps = 16;

}  // namespace

DeviceKeys::DeviceKeys(KeyFn press, KeyFn release)
    : press_(std::move(press)), release_(std::move(release)) {
  taps_.reserve(kExpectedTaps);
}

void DeviceKeys::Tap(int key) {
  taps_.push_back(key);
}

void DeviceKeys::Tap(platform::Gesture gesture) {
  using platform::Gesture;
  switch (gesture) {
    case Gesture::Tap:
      Tap(kKeySpace);
      break;
    case Gesture::SwipeUp:
      Tap(kKeyUp);
      break;
    case Gesture::SwipeRight:
      Tap(kKeyRight);
      break;
    case Gesture::SwipeDown:
      Tap(kKeyDown);
      break;
    case Gesture::SwipeLeft:
      Tap(kKeyLeft);
      break;
    case Gesture::PauseControl:
      Tap(kKeyP);
      break;
  }
}

std::array<bool, DeviceKeys::kKeys> DeviceKeys::KeysOf(const platform::GamepadState& pad) {
  using platform::PadButton;
  std::array<bool, kKeys> keys{};
  keys[kUp] = pad.Pressed(PadButton::DpadUp);
  keys[kRight] = pad.Pressed(PadButton::DpadRight);
  keys[kDown] = pad.Pressed(PadButton::DpadDown);
  keys[kLeft] = pad.Pressed(PadButton::DpadLeft);
  const float x = pad.stickX;
  const float y = pad.stickY;
  // NaN readings fail every comparison and so steer nowhere.
  if (std::hypot(x, y) >= kStickDeadZone) {
    if (std::abs(x) > std::abs(y)) {
      keys[x > 0.0f ? kRight : kLeft] = true;
    } else if (std::abs(y) > std::abs(x)) {
      keys[y > 0.0f ? kDown : kUp] = true;
    }
  }
  keys[kSpace] = pad.Pressed(PadButton::A) || pad.Pressed(PadButton::Start);
  keys[kP] = pad.Pressed(PadButton::Start);
  return keys;
}

void DeviceKeys::Poll(std::span<const platform::GamepadState> pads) {
  std::array<bool, kKeys> padHeld{};
  for (const platform::GamepadState& pad : pads) {
    const std::array<bool, kKeys> keys = KeysOf(pad);
    for (size_t i = 0; i < kKeys; ++i) padHeld[i] = padHeld[i] || keys[i];
  }
  for (Held& held : held_) {
    if (held.polls >= 0) ++held.polls;
  }
  for (const int key : taps_) {
    for (size_t i = 0; i < kKeys; ++i) {
      if (kSlotKeys[i] != key) continue;
      held_[i].tapped = true;
      if (held_[i].polls >= 0) held_[i].polls = 0;  // held already: held on for the new tap
    }
  }
  taps_.clear();
  for (size_t i = 0; i < kKeys; ++i) {
    Held& held = held_[i];
    if (held.polls >= kMinPolls && !padHeld[i]) {
      held = Held{};
      release_(kSlotKeys[i]);
    }
  }
  for (size_t i = 0; i < kKeys; ++i) {
    Held& held = held_[i];
    if (held.polls < 0 && (padHeld[i] || held.tapped)) {
      held.polls = 0;
      press_(kSlotKeys[i]);
    }
  }
}

}  // namespace coilrun
