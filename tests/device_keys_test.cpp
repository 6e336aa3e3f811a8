#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input/device_keys.hpp"

namespace {

using coilrun::DeviceKeys;
using coilrun::KeyboardState;
using platform::GamepadState;
using platform::PadButton;

// The game's loop as the keys see it: a frame reads the keys and ends, then the shell polls.
struct LoopFixture : ::testing::Test {
  KeyboardState keys;
  std::vector<std::string> events;
  DeviceKeys device{[this](int key) {
                      coilrun::OnKeyDown(keys, key);
                      events.push_back("+" + std::to_string(key));
                    },
                    [this](int key) {
                      coilrun::OnKeyUp(keys, key, [] {});
                      events.push_back("-" + std::to_string(key));
                    }};
  std::vector<GamepadState> pads;

  // One frame and the poll after it; true when the frame read the key as held (which is how the
  // rules read every direction but down) or, for Space, as released.
  bool Frame(int key) {
    const bool seen =
        key == coilrun::kKeySpace ? coilrun::IsKeyUp(keys, key) : coilrun::IsKeyDown(keys, key);
    coilrun::EndFrameKeys(keys);
    device.Poll(pads);
    return seen;
  }
  int FramesSeen(int key, int frames) {
    int seen = 0;
    for (int i = 0; i < frames; ++i) seen += Frame(key) ? 1 : 0;
    return seen;
  }
};

// A tap or a pad press within one poll still reaches the rules as a key they act on, in every
// direction; and the key is let go of again.
TEST_F(LoopFixture, QuickPressesReachTheRulesInEveryDirection) {
  struct Case {
    int key;
    PadButton button;
  };
  const Case cases[] = {{coilrun::kKeyUp, PadButton::DpadUp},
                        {coilrun::kKeyRight, PadButton::DpadRight},
                        {coilrun::kKeyDown, PadButton::DpadDown},
                        {coilrun::kKeyLeft, PadButton::DpadLeft},
                        {coilrun::kKeySpace, PadButton::A}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    device.Tap(c.key);
    EXPECT_EQ(FramesSeen(c.key, 6), 1) << "tap";
    pads = {GamepadState{}};
    pads[0].Set(c.button, true);
    Frame(c.key);
    pads[0].Set(c.button, false);  // up again by the next poll
    EXPECT_EQ(FramesSeen(c.key, 6), 1) << "pad";
    pads.clear();
    EXPECT_FALSE(keys.keyDownEvents.Contains(c.key));
  }
  EXPECT_EQ(events.size(), 2u * 2u * 5u);  // each press released once
}

// The stick steers only outside its dead zone and only when it points clearly one way; held in
// one direction it presses once, however long it stays there.
TEST_F(LoopFixture, TheStickSteersOnlyWhenItCrossesIntoADirection) {
  struct Case {
    float x, y;
    std::vector<std::string> pressed;
  };
  const std::string up = "+" + std::to_string(coilrun::kKeyUp);
  const std::string right = "+" + std::to_string(coilrun::kKeyRight);
  const std::string left = "+" + std::to_string(coilrun::kKeyLeft);
  const Case cases[] = {
      {0.0f, 0.0f, {}},      {0.3f, 0.3f, {}},     {0.49f, 0.0f, {}},     {0.5f, 0.5f, {}},
      {0.6f, 0.2f, {right}}, {-0.2f, -0.9f, {up}}, {-1.0f, 0.0f, {left}}, {std::nanf(""), 1.0f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    events.clear();
    pads = {GamepadState{.stickX = c.x, .stickY = c.y}};
    for (int i = 0; i < 10; ++i) Frame(coilrun::kKeyUp);
    std::vector<std::string> pressed;
    for (const std::string& e : events) {
      if (e[0] == '+') pressed.push_back(e);
    }
    EXPECT_EQ(pressed, c.pressed);
    pads = {GamepadState{}};  // back to rest
    for (int i = 0; i < 3; ++i) Frame(coilrun::kKeyUp);
  }
}

// Start both starts a game (Space, released) and pauses play (P, pressed); a pad unplugged while
// holding keys lets go of them.
TEST_F(LoopFixture, StartHoldsSpaceAndPAndAPadUnpluggedLetsGo) {
  pads = {GamepadState{.id = 3}};
  pads[0].Set(PadButton::Start, true);
  pads[0].Set(PadButton::DpadLeft, true);
  Frame(coilrun::kKeyP);
  EXPECT_TRUE(coilrun::IsKeyHit(keys, coilrun::kKeyP));
  EXPECT_TRUE(coilrun::IsKeyHit(keys, coilrun::kKeySpace));
  for (int i = 0; i < 5; ++i) Frame(coilrun::kKeyP);
  EXPECT_TRUE(keys.keyDownEvents.Contains(coilrun::kKeyLeft));
  pads.clear();
  Frame(coilrun::kKeyP);
  for (const int key : {coilrun::kKeyP, coilrun::kKeySpace, coilrun::kKeyLeft}) {
    EXPECT_TRUE(coilrun::IsKeyUp(keys, key)) << key;
    EXPECT_FALSE(keys.keyDownEvents.Contains(key)) << key;
  }
}

}  // namespace
