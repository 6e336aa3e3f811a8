// A gamepad as the shell reads it at each event poll, in the standard layout: the face button at
// the bottom (A), Start, the d-pad and the left stick. Plain data: the desktop shell fills it from
// GLFW's gamepad mappings, the page's shell from the browser's standard mapping.
#pragma once

#include <array>
#include <functional>
#include <span>
#include <string>

#include "platform/base/diag.hpp"

namespace platform {

enum class PadButton { A, Start, DpadUp, DpadRight, DpadDown, DpadLeft, Count };

struct GamepadState {
  int id = 0;  // stable while the pad stays connected
  std::array<bool, static_cast<size_t>(PadButton::Count)> buttons{};
  float stickX = 0.0f;  // left stick, -1 (left) to 1 (right)
  float stickY = 0.0f;  // left stick, -1 (up) to 1 (down)

  bool Pressed(PadButton button) const { return buttons[static_cast<size_t>(button)]; }
  void Set(PadButton button, bool down) { buttons[static_cast<size_t>(button)] = down; }
};

// Called once at every event poll with the pads connected then (possibly none).
using PadHandler = std::function<void(std::span<const GamepadState> pads)>;

// What a shell's poll of its pad slots found: the pads in the standard layout, in slot order,
// and which slots hold a pad without it, named once while it stays connected.
class PadPoll {
 public:
  static constexpr size_t kSlots = 16;

  void Begin() { count_ = 0; }
  void Add(const GamepadState& pad) {
    if (count_ < kSlots) pads_[count_++] = pad;
  }
  void Empty(size_t slot) {
    if (slot < kSlots) named_[slot] = false;
  }
  void Unmapped(size_t slot, const char* name) {
    if (slot >= kSlots || named_[slot]) return;
    named_[slot] = true;
    // The name is the device's or the system's, not ours: it must not end the line or drive
    // the terminal.
    PrintLine("Gamepad ignored, no standard mapping: " +
              (name != nullptr ? EscapeControls(name) : std::string("unnamed")));
  }
  std::span<const GamepadState> Connected() const { return {pads_.data(), count_}; }

 private:
  std::array<GamepadState, kSlots> pads_{};
  std::array<bool, kSlots> named_{};
  size_t count_ = 0;
};

}  // namespace platform
