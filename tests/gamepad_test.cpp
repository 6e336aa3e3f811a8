// The game driven by gamepads alone, through the rig's scripted pad states: each pad press lasts
// a single poll, as a quick press does, and the game reacts as it does to the keys.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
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

// A name the system gives is printed on one line, whatever it holds: control characters (C0,
// DEL and the C1 range in UTF-8), a backslash and bytes that are no UTF-8 come out escaped; every
// other character, accented letters and CJK included, as it is.
TEST(EscapeControls, ControlCharactersAndBackslashesAreEscapedTheRestKept) {
  struct Case {
    const char* name;
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain", "Xbox Wireless Controller", "Xbox Wireless Controller"},
      {"empty", "", ""},
      {"a line end", "Pad\nGame over", "Pad\\nGame over"},
      {"a carriage return", "Pad\rState", "Pad\\rState"},
      {"a tab", "a\tb", "a\\tb"},
      {"an escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"a NUL byte", std::string("a\0b", 3), "a\\x00b"},
      {"other C0 controls", "\x01\x08\x0b\x0c\x1f", "\\x01\\x08\\x0b\\x0c\\x1f"},
      {"DEL", "a\x7f-b", "a\\x7f-b"},
      {"a backslash", "C:\\pads\\n", "C:\\\\pads\\\\n"},
      {"C1 CSI in UTF-8 (U+009B)", "a\xc2\x9bJ", "a\\xc2\\x9bJ"},
      {"C1 NEL in UTF-8 (U+0085)", "a\xc2\x85z", "a\\xc2\\x85z"},
      {"C1 first and last", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"U+00A0 and accents are no controls", "\xc2\xa0Manette \xc3\xa9t\xc3\xa9",
       "\xc2\xa0Manette \xc3\xa9t\xc3\xa9"},
      {"three- and four-byte characters", "\xe6\x89\x8b\xe6\x9f\x84 \xf0\x9f\x8e\xae",
       "\xe6\x89\x8b\xe6\x9f\x84 \xf0\x9f\x8e\xae"},
      {"a lone C1 byte", "a\x9bJ", "a\\x9bJ"},
      {"a lone continuation byte", "\x80", "\\x80"},
      {"a cut-short sequence at the end", "a\xe6\x89", "a\\xe6\\x89"},
      {"an overlong line end", "a\xc0\x8az", "a\\xc0\\x8az"},
      {"an overlong three-byte form", "\xe0\x80\x8a", "\\xe0\\x80\\x8a"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"an invalid lead byte", "\xff\xfe", "\\xff\\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string escaped = platform::EscapeControls(c.text);
    EXPECT_EQ(escaped, c.escaped);
    for (const char ch : escaped) {
      const auto byte = static_cast<unsigned char>(ch);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7f) << "control byte " << int(byte) << " printed";
    }
  }
}

// A pad whose name would end the game's line and start one of its own, or clear the terminal,
// is named on exactly one line with those characters escaped.
TEST(PadPoll, AnUnmappedPadsNameIsPrintedOnOneLineWithItsControlsEscaped) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  platform::PadPoll poll;
  poll.Begin();
  poll.Unmapped(0, "Fake\nState: Playing\r\x1b[2J\xc2\x9bm\\");
  poll.Unmapped(1, nullptr);
  platform::SetDiagnosticStream(nullptr);
  EXPECT_EQ(out.str(),
            "Gamepad ignored, no standard mapping: Fake\\nState: Playing\\r\\x1b[2J\\xc2\\x9bm"
            "\\\\\n"
            "Gamepad ignored, no standard mapping: unnamed\n");
}

}  // namespace
