/*
 * Records key events in fixed arrays indexed by key code and answers the frame's queries from
 * them. A key down marks a hit and starts a counter; a key up other than Escape marks a release
 * and drops the counter. EndFrameKeys must follow the frame's last query, since it empties both
 * sets.
 */
#include "input/keyboard_state.hpp"

#include <limits>

namespace coilrun {
namespace {

bool InRange(int key) {
  return key >= kMinKeyCode && key <= kMaxKeyCode;
}
// Valid only after InRange: -1 maps to slot 0 and 348 to slot 349.
size_t Slot(int key) {
  return static_cast<size_t>(key - kMinKeyCode);
}

}  // namespace

bool KeySet::Contains(int key) const {
  return InRange(key) && members_[Slot(key)];
}
void KeySet::Insert(int key) {
  if (InRange(key)) members_[Slot(key)] = true;
}
void KeySet::Erase(int key) {
  if (InRange(key)) members_[Slot(key)] = false;
}
void KeySet::Clear() {
  members_.fill(false);
}

bool KeyCounters::Contains(int key) const {
  return InRange(key) && counts_[Slot(key)] >= 0;
}
int64_t KeyCounters::Count(int key) const {
  return Contains(key) ? counts_[Slot(key)] : 0;
}
void KeyCounters::Set(int key, int64_t count) {
  if (!InRange(key)) return;
  counts_[Slot(key)] = count;
  // Erase leaves this set, so it can be true with no key held; that costs AdvanceAll a scan, never
  // a missed count.
  anyHeld_ = true;
}
void KeyCounters::Erase(int key) {
  if (InRange(key)) counts_[Slot(key)] = -1;
}
void KeyCounters::Clear() {
  counts_.fill(-1);
  anyHeld_ = false;
}
void KeyCounters::AdvanceAll() {
  if (!anyHeld_) return;
  for (int64_t& count : counts_) {
    // Skipping -1 keeps an absent key from turning into one held at 0.
    if (count >= 0 && count < std::numeric_limits<int64_t>::max()) ++count;
  }
}

void OnKeyDown(KeyboardState& keys, int key) {
  keys.keyHitEvents.Insert(key);
  // At 0 IsKeyDown is still false; the next EndFrameKeys makes it 1.
  keys.keyDownEvents.Set(key, 0);
}

void OnKeyUp(KeyboardState& keys, int key, const std::function<void()>& onEscapeReleased) {
  if (key == kKeyEscape) {
    onEscapeReleased();
    return;
  }
  keys.keyUpEvents.Insert(key);
  keys.keyDownEvents.Erase(key);
}

bool HasKeyEvent(const KeySet& ev, int key) {
  return ev.Contains(key);
}
bool IsKeyHit(const KeyboardState& keys, int key) {
  return HasKeyEvent(keys.keyHitEvents, key);
}
bool IsKeyUp(const KeyboardState& keys, int key) {
  return HasKeyEvent(keys.keyUpEvents, key);
}
bool IsKeyDown(const KeyboardState& keys, int key) {
  return keys.keyDownEvents.Count(key) > 0;
}

void EndFrameKeys(KeyboardState& keys) {
  keys.keyUpEvents.Clear();
  keys.keyHitEvents.Clear();
  keys.keyDownEvents.AdvanceAll();
}

}  // namespace coilrun
