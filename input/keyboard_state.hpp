// Keyboard state gathered from window events between frames and asked once per frame. Presses
// and releases last exactly one frame; a held key counts the frame ends it was held through.
// Key codes come from the window system: -1 (unknown key) and every code up to the last GLFW
// key are recorded; anything else is ignored rather than trusted as an index.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace coilrun {

inline constexpr int kKeySpace = 32;
inline constexpr int kKeyA = 65;
inline constexpr int kKeyD = 68;
inline constexpr int kKeyM = 77;
inline constexpr int kKeyP = 80;
inline constexpr int kKeyS = 83;
inline constexpr int kKeyW = 87;
inline constexpr int kKeyEscape = 256;
inline constexpr int kKeyRight = 262;
inline constexpr int kKeyLeft = 263;
inline constexpr int kKeyDown = 264;
inline constexpr int kKeyUp = 265;
inline constexpr int kKeyPause = 284;

inline constexpr int kMinKeyCode = -1;
inline constexpr int kMaxKeyCode = 348;  // GLFW's last key code

// A set of key codes.
class KeySet {
 public:
  bool Contains(int key) const;
  void Insert(int key);
  void Erase(int key);
  void Clear();

 private:
  std::array<bool, kMaxKeyCode - kMinKeyCode + 1> members_{};
};

// Keys held down, each with the number of frame ends it has been held through.
class KeyCounters {
 public:
  KeyCounters() { counts_.fill(-1); }
  bool Contains(int key) const;
  int64_t Count(int key) const;  // 0 when absent
  void Set(int key, int64_t count);
  void Erase(int key);
  void Clear();
  void AdvanceAll();  // +1 for every held key, saturating

 private:
  std::array<int64_t, kMaxKeyCode - kMinKeyCode + 1> counts_{};  // -1: not held
  bool anyHeld_ = false;
};

struct KeyboardState {
  KeySet keyHitEvents;        // pressed since the last frame end
  KeySet keyUpEvents;         // released since the last frame end (never Escape)
  KeyCounters keyDownEvents;  // held keys and their frame-end counters
};

// Handlers for the window's key events. onEscapeReleased prints "Exiting" and sets the close flag.
void OnKeyDown(KeyboardState& keys, int key);
void OnKeyUp(KeyboardState& keys, int key, const std::function<void()>& onEscapeReleased);

bool HasKeyEvent(const KeySet& ev, int key);
bool IsKeyHit(const KeyboardState& keys, int key);
bool IsKeyUp(const KeyboardState& keys, int key);
bool IsKeyDown(const KeyboardState& keys, int key);

// The last steps of every frame: forget this frame's releases and presses, count held keys.
void EndFrameKeys(KeyboardState& keys);

}  // namespace coilrun
