// Pausing play: the keys and the focus loss that pause and resume it, in which states they do, and
// that play resumes exactly where it stood: the time left to the next step, the glides in flight
// and the direction asked for before the pause.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "headless_rig.hpp"
#include "input/keyboard_state.hpp"

namespace {

using namespace coilrun;
using headless::HeadlessGame;

struct PauseGame : HeadlessGame {
  // One scripted poll per letter, each followed by a frame: P and B tap P and the Pause key,
  // F and f take the focus away and give it back, X takes it away and taps P in the same poll,
  // E taps Escape.
  void Play(const std::string& script) {
    for (char action : script) {
      if (action == 'E') Tap(kKeyEscape);
      if (action == 'P' || action == 'X') Tap(kKeyP);
      if (action == 'B') Tap(kKeyPause);
      if (action == 'F' || action == 'X') shell.SetFocus(false);
      if (action == 'f') shell.SetFocus(true);
      Frame();
    }
  }
  bool ShowsPaused() const {
    return game->mainText->visible && game->mainText->label.text == "PAUSED";
  }
  // Whether a whole step interval of frames leaves the snake and its countdown where they are.
  bool StandsStill() {
    const glm::vec3 head = game->snakeModels.head->position;
    const float timer = game->playing.playing_stepTimer;
    Frames(4);  // 1 s, longer than the 0.8 s between steps
    return game->snakeModels.head->position == head && game->playing.playing_stepTimer == timer;
  }
};

struct PauseCase {
  EGameState where;
  const char* script;
  bool paused;
  bool playStartsPaused = false;  // after a placement: the window had no keyboard when play began
};

void PrintTo(const PauseCase& c, std::ostream* os) {
  *os << "state " << c.where << ", script " << c.script;
}

struct PauseRules : PauseGame, ::testing::WithParamInterface<PauseCase> {};

TEST_P(PauseRules, PauseKeysAndFocusLossPauseOnlyDuringPlay) {
  const PauseCase& c = GetParam();
  Frame();
  if (c.where != GState_TitleSequence) Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(c.where, 400));
  Play(c.script);
  EXPECT_EQ(ShowsPaused(), c.paused);
  if (c.where == GState_Playing) {
    EXPECT_EQ(State(), GState_Playing);
    EXPECT_EQ(StandsStill(), c.paused);
    return;
  }
  EXPECT_TRUE(LinesStartingWith("Paused").empty());
  if (c.where == GState_TitleSequence) return;  // it waits for Space, as ever
  // Placement and game over run out as usual; play after a placement begins paused only when
  // the focus went during it and did not come back.
  const EGameState next = c.where == GState_Placement ? GState_Playing : GState_Init;
  ASSERT_TRUE(RunUntilIn(next, 12));
  if (next == GState_Playing) {
    Frame();
    EXPECT_EQ(ShowsPaused(), c.playStartsPaused);
    EXPECT_EQ(StandsStill(), c.playStartsPaused);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PauseRules,
    ::testing::Values(PauseCase{GState_Playing, "P", true}, PauseCase{GState_Playing, "B", true},
                      PauseCase{GState_Playing, "PP", false},
                      // Either key resumes either pause.
                      PauseCase{GState_Playing, "BP", false}, PauseCase{GState_Playing, "F", true},
                      // Regaining the focus does not resume.
                      PauseCase{GState_Playing, "Ff", true},
                      PauseCase{GState_Playing, "FfP", false},
                      PauseCase{GState_Playing, "FP", false},
                      // A pause key in the poll of the focus loss does not
                      // cancel the pause.
                      PauseCase{GState_Playing, "X", true}, PauseCase{GState_Playing, "PF", true},
                      PauseCase{GState_TitleSequence, "PFB", false},
                      PauseCase{GState_Placement, "P", false, false},
                      PauseCase{GState_Placement, "PF", false, true},
                      PauseCase{GState_Placement, "Ff", false, false},
                      PauseCase{GState_GameOver, "PFB", false}));

TEST_F(PauseGame, ResumedPlayHasTheTimeLeftToTheNextStepAndTheGlidesItHadWhenPaused) {
  ASSERT_TRUE(StartPlaying());  // the first step: glides to column 9 begin, 0.8 s to the next
  Frame(0.137);
  const float timeLeft = game->playing.playing_stepTimer;
  const glm::vec3 head = game->snakeModels.head->position;
  ASSERT_FALSE(positionTweens.empty());
  const float glideShown = positionTweens.front().timer;

  Tap(kKeyP);
  Frame(0.05);  // this frame pauses; its time is not counted
  EXPECT_EQ(Lines().back(), "Paused");
  for (int i = 0; i < 50; ++i) Frame(0.1);
  EXPECT_EQ(game->playing.playing_stepTimer, timeLeft);
  EXPECT_EQ(game->snakeModels.head->position, head);
  EXPECT_EQ(positionTweens.front().timer, glideShown);
  Tap(kKeyP);
  Frame(0.3);  // nor is the resuming frame's, which was spent paused
  EXPECT_EQ(Lines().back(), "Resumed");
  EXPECT_FALSE(game->mainText->visible);
  const float resumedLeft = game->playing.playing_stepTimer;
  EXPECT_EQ(resumedLeft, timeLeft);
  std::printf("time left to the next step: %.3f s when paused, %.3f s when resumed\n", timeLeft,
              resumedLeft);

  // The glides go on from where they stood, and the next step comes once exactly the time left
  // has passed in play.
  Frame(timeLeft - 0.001);
  ASSERT_EQ(positionTweens.size(), 3u);
  EXPECT_EQ(positionTweens.front().end, glm::vec3(1.5f, 0.5f, 0.5f));  // no step yet
  EXPECT_EQ(game->snakeModels.head->position,
            CubicOutTweenV3(glm::vec3(0.5f, 0.5f, 0.5f), positionTweens.front().end,
                            glideShown / positionTweens.front().time));
  Frame(0.002);
  ASSERT_EQ(positionTweens.size(), 3u);
  EXPECT_EQ(positionTweens.front().end, glm::vec3(2.5f, 0.5f, 0.5f));
  EXPECT_EQ(game->snakeModels.head->position, glm::vec3(1.5f, 0.5f, 0.5f));
}

TEST_F(PauseGame, KeysWhilePausedAreIgnoredAndTheRequestMadeBeforeStillTurns) {
  ASSERT_TRUE(StartPlaying());
  shell.PressKey(kKeyW);
  Frames(2, 0.1);  // W held: up is requested for the next step
  ASSERT_EQ(game->playing.playing_bufferDirection, 0);
  shell.ReleaseKey(kKeyW);
  Tap(kKeyP);
  Frame(0.1);

  Tap(kKeySpace);
  Tap(kKeyS);
  Frame(0.1);
  shell.PressKey(kKeyD);  // held through the pause and after it
  Frames(5, 0.1);
  Tap(kKeyP);
  Frame(0.1);
  EXPECT_EQ(State(), GState_Playing);
  EXPECT_EQ(game->playing.playing_bufferDirection, 0);

  Frames(8, 0.1);  // past the next step, D still held
  EXPECT_EQ(game->snake.front().direction, 0);
  EXPECT_EQ(game->playing.playing_bufferDirection, -1);
}

// The window releases every held key after a focus loss, and so does the rig: a steering key held
// into the pause does not count as held when play resumes.
TEST_F(PauseGame, AFocusLossReleasesTheKeysHeldAsTheWindowDoes) {
  ASSERT_TRUE(StartPlaying());
  shell.PressKey(kKeyD);
  shell.PressKey(kKeyS);
  Frame(0.1);
  ASSERT_TRUE(IsKeyDown(game->keys, kKeyD));
  shell.SetFocus(false);
  EXPECT_FALSE(IsKeyDown(game->keys, kKeyD));
  EXPECT_FALSE(IsKeyDown(game->keys, kKeyS));
  EXPECT_TRUE(IsKeyUp(game->keys, kKeyD));
  Frame(0.1);
  EXPECT_TRUE(ShowsPaused());
}

TEST_F(PauseGame, EscapeQuitsWhilePaused) {
  ASSERT_TRUE(StartPlaying());
  Play("P");
  shell.PressKey(kKeyEscape);
  shell.ReleaseKey(kKeyEscape);
  EXPECT_TRUE(shell.ShouldClose());
  EXPECT_EQ(Lines().back(), "Exiting");
}

// In a page, where Escape cannot quit: it pauses play, never resumes it, and does nothing else.
struct PagePause : PauseGame, ::testing::WithParamInterface<PauseCase> {
  PagePause() { options.escapeQuits = false; }
};

TEST_P(PagePause, EscapePausesPlayOnly) {
  const PauseCase& c = GetParam();
  Frame();
  if (c.where != GState_TitleSequence) Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(c.where, 400));
  Play(c.script);
  EXPECT_EQ(ShowsPaused(), c.paused);
  EXPECT_EQ(State(), c.where);
  if (c.where == GState_Playing) {
    EXPECT_EQ(StandsStill(), c.paused);
  }
  EXPECT_FALSE(shell.ShouldClose());
  EXPECT_TRUE(LinesStartingWith("Exiting").empty());
}

INSTANTIATE_TEST_SUITE_P(Table, PagePause,
                         ::testing::Values(PauseCase{GState_Playing, "E", true},
                                           PauseCase{GState_Playing, "EE", true},
                                           PauseCase{GState_Playing, "PE", true},
                                           PauseCase{GState_Playing, "EP", false},
                                           PauseCase{GState_TitleSequence, "E", false},
                                           PauseCase{GState_Placement, "E", false}));

}  // namespace
