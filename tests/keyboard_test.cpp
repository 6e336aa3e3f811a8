/*
 * Checks how long a key counts as hit, released or held across frames. A poll's events go into the
 * key tables through OnKeyDown and OnKeyUp, the queries are read next, and EndFrameKeys closes the
 * frame, dropping hits and releases and letting a key still down count as held. Escape is apart:
 * its release runs a callback and does not touch the tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/keyboard_state.hpp"

namespace {

using namespace coilrun;

// One event of a poll.
struct Event {
  bool press;
  int key;
};
Event Press(int key) {
  return {true, key};
}
Event Release(int key) {
  return {false, key};
}

// What one frame's updater sees of a key: hit, released, held.
struct Seen {
  bool hit, up, down;
  bool operator==(const Seen&) const = default;
};

// The tables are read between the events and EndFrameKeys, as an updater would; reading after that
// call would lose the hits and releases.
std::vector<Seen> RunFrames(const std::vector<std::vector<Event>>& polls, int key) {
  KeyboardState keys;
  std::vector<Seen> seen;
  int escapes = 0;
  for (const auto& poll : polls) {
    for (const Event& e : poll) {
      if (e.press) {
        OnKeyDown(keys, e.key);
      } else {
        OnKeyUp(keys, e.key, [&escapes] { ++escapes; });
      }
    }
    seen.push_back({IsKeyHit(keys, key), IsKeyUp(keys, key), IsKeyDown(keys, key)});
    EndFrameKeys(keys);
  }
  return seen;
}

TEST(KeyboardState, PressesAndReleasesLastOneFrameAndHoldingCountsFromTheSecondFrame) {
  constexpr Seen kNone{false, false, false}, kHit{true, false, false}, kHeld{false, false, true},
      kUp{false, true, false}, kTap{true, true, false};
  struct Case {
    const char* name;
    int key;
    std::vector<std::vector<Event>> polls;
    std::vector<Seen> seen;
  };
  // A key is held from the frame after its press, so a release in the next poll gives hit, then
  // up, with no held frame. Escape stays held to its last frame because its release changes no
  // table.
  const Case cases[] = {
      {"held three frames",
       kKeyW,
       {{Press(kKeyW)}, {}, {}, {Release(kKeyW)}, {}},
       {kHit, kHeld, kHeld, kUp, kNone}},
      {"tap within one poll", kKeyS, {{Press(kKeyS), Release(kKeyS)}, {}}, {kTap, kNone}},
      {"released in the very next poll: never held",
       kKeyD,
       {{Press(kKeyD)}, {Release(kKeyD)}, {}},
       {kHit, kUp, kNone}},
      {"unknown key -1 is recorded like any other",
       -1,
       {{Press(-1)}, {}, {Release(-1)}},
       {kHit, kHeld, kUp}},
      {"codes outside the key range are ignored",
       400,
       {{Press(400)}, {}, {Release(400)}},
       {kNone, kNone, kNone}},
      {"escape press is recorded, its release never enters the up set",
       kKeyEscape,
       {{Press(kKeyEscape)}, {}, {Release(kKeyEscape)}, {}},
       {kHit, kHeld, kHeld, kHeld}},
      {"other keys leave a held key alone",
       kKeyA,
       {{Press(kKeyA)}, {Press(kKeyW), Release(kKeyW)}, {}},
       {kHit, kHeld, kHeld}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Seen> seen = RunFrames(c.polls, c.key);
    ASSERT_EQ(seen.size(), c.seen.size());
    for (size_t frame = 0; frame < seen.size(); ++frame) {
      EXPECT_EQ(seen[frame], c.seen[frame]) << "frame " << frame + 1;
    }
  }
}

TEST(KeyboardState, EscapeReleaseCallsBackAndLeavesTheTablesAlone) {
  KeyboardState keys;
  OnKeyDown(keys, kKeyW);
  int escapes = 0;
  OnKeyUp(keys, kKeyEscape, [&escapes] { ++escapes; });
  EXPECT_EQ(escapes, 1);
  EXPECT_FALSE(IsKeyUp(keys, kKeyEscape));
  EXPECT_TRUE(IsKeyHit(keys, kKeyW));
  // The press enters the held table at once, though IsKeyDown reports it only after EndFrameKeys.
  EXPECT_TRUE(keys.keyDownEvents.Contains(kKeyW));
}

TEST(KeyboardState, EmptyingTheHeldTableForgetsKeysUntilPressedAgain) {
  KeyboardState keys;
  OnKeyDown(keys, kKeyW);
  EndFrameKeys(keys);
  ASSERT_TRUE(IsKeyDown(keys, kKeyW));
  // The key has not been released, but no new press event arrives, so neither later frame end can
  // bring it back.
  keys.keyDownEvents.Clear();  // a state change
  EndFrameKeys(keys);
  EndFrameKeys(keys);
  EXPECT_FALSE(IsKeyDown(keys, kKeyW));
  OnKeyDown(keys, kKeyW);
  EXPECT_FALSE(IsKeyDown(keys, kKeyW));
  EndFrameKeys(keys);
  EXPECT_TRUE(IsKeyDown(keys, kKeyW));
}

}  // namespace
