// The game driven by gamepads alone, through the rig's scripted pad states: each pad press lasts
// a single poll, as a quick press does, and the game reacts as it does to the keys.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "headless_rig.hpp"

namespace {

using coilrun::gameSession;
using platform::GamepadState;
using platform::PadButton;

struct PadGame : headless::HeadlessGame {
  // A frame, then the poll that follows it.
  void PadFrame(double seconds = 0.05) {
    Frame(seconds);
    shell.PollPads();
  }
  // The button down for one poll and up at the next.
  void QuickPress(PadButton button) {
    shell.pads[0].Set(button, true);
    PadFrame();
    shell.pads[0].Set(button, false);
    PadFrame();
  }
  bool RunPadUntilIn(coilrun::EGameState state, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      PadFrame();
      if (gameSession.fsm.prevState == state) return true;
    }
    return false;
  }
  int64_t HeadDirection() const { return game->snake.front().direction; }
};

TEST_F(PadGame, APadStartsSteersPausesAndResumesAsTheKeysDo) {
  shell.pads = {GamepadState{.id = 0}};
  PadFrame();
  ASSERT_TRUE(RunPadUntilIn(coilrun::GState_TitleSequence));
  QuickPress(PadButton::A);
  ASSERT_TRUE(RunPadUntilIn(coilrun::GState_Playing));

  // Every d-pad direction but the one back into the body turns the head at the next step.
  ASSERT_EQ(HeadDirection(), 1);  // right
  struct Turn {
    PadButton button;
    int64_t direction;
  };
  for (const Turn turn : {Turn{PadButton::DpadUp, 0}, Turn{PadButton::DpadLeft, 3},
                          Turn{PadButton::DpadDown, 2}, Turn{PadButton::DpadRight, 1}}) {
    SCOPED_TRACE(turn.direction);
    QuickPress(turn.button);
    for (int i = 0; i < 40 && HeadDirection() != turn.direction; ++i) PadFrame();
    EXPECT_EQ(HeadDirection(), turn.direction);
  }

  // The stick: a resting stick steers nowhere; pushed up, the head turns up.
  shell.pads[0].stickX = 0.2f;
  for (int i = 0; i < 40; ++i) PadFrame();
  EXPECT_EQ(HeadDirection(), 1);
  shell.pads[0].stickY = -0.9f;
  for (int i = 0; i < 40 && HeadDirection() != 0; ++i) PadFrame();
  EXPECT_EQ(HeadDirection(), 0);
  shell.pads[0].stickX = shell.pads[0].stickY = 0.0f;

  QuickPress(PadButton::Start);
  PadFrame();
  ASSERT_EQ(LinesStartingWith("Paused").size(), 1u);
  QuickPress(PadButton::Start);
  PadFrame();
  EXPECT_EQ(LinesStartingWith("Resumed").size(), 1u);

  // Unplugged while a button is down: its keys are let go of.
  shell.pads[0].Set(PadButton::DpadDown, true);
  PadFrame();
  shell.pads.clear();
  PadFrame();
  PadFrame();
  PadFrame();
  EXPECT_FALSE(game->keys.keyDownEvents.Contains(coilrun::kKeyDown));
}

// A pad without the standard layout is named once while it stays in its slot, and again only
// after it has been unplugged and plugged back; the mapped pads are kept in slot order.
TEST(PadPoll, AnUnmappedPadIsNamedOncePerConnection) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  platform::PadPoll poll;
  const auto pollOnce = [&poll](bool unmappedPlugged) {
    poll.Begin();
    poll.Add(GamepadState{.id = 4});
    if (unmappedPlugged) {
      poll.Unmapped(1, "Odd stick");
    } else {
      poll.Empty(1);
    }
    poll.Add(GamepadState{.id = 7});
  };
  for (int i = 0; i < 3; ++i) pollOnce(true);
  std::vector<int> ids;
  for (const GamepadState& pad : poll.Connected()) ids.push_back(pad.id);
  EXPECT_EQ(ids, (std::vector<int>{4, 7}));
  EXPECT_EQ(out.str(), "Gamepad ignored, no standard mapping: Odd stick\n");
  pollOnce(false);
  pollOnce(true);
  pollOnce(true);
  platform::SetDiagnosticStream(nullptr);
  EXPECT_EQ(out.str(),
            "Gamepad ignored, no standard mapping: Odd stick\n"
            "Gamepad ignored, no standard mapping: Odd stick\n");
}

}  // namespace
