// The game played by touch alone, through the rig's scripted gestures: a tap starts it, swipes
// steer it by the key rules, and the on-screen pause control pauses and resumes it and is offered
// only while play lasts.
#include <gtest/gtest.h>

#include "headless_rig.hpp"

namespace {

using coilrun::gameSession;
using platform::Gesture;

struct TouchGame : headless::HeadlessGame {
  // A frame, then the poll that follows it.
  void PollFrame(double seconds = 0.05) {
    Frame(seconds);
    shell.PollPads();
  }
  bool RunPollingUntilIn(coilrun::EGameState state, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      PollFrame();
      if (gameSession.fsm.prevState == state) return true;
    }
    return false;
  }
  int64_t HeadDirection() const { return game->snake.front().direction; }
};

TEST_F(TouchGame, ATapStartsSwipesSteerAndThePauseControlPauses) {
  PollFrame();
  ASSERT_TRUE(RunPollingUntilIn(coilrun::GState_TitleSequence));
  EXPECT_FALSE(shell.pauseControlShown);
  shell.PerformGesture(Gesture::Tap);
  ASSERT_TRUE(RunPollingUntilIn(coilrun::GState_Playing));
  EXPECT_TRUE(shell.pauseControlShown);

  // Heading right: a swipe back left is refused, as the left arrow is; the others turn the head.
  ASSERT_EQ(HeadDirection(), 1);
  struct Turn {
    Gesture swipe;
    int64_t direction;
  };
  for (const Turn turn : {Turn{Gesture::SwipeLeft, 1}, Turn{Gesture::SwipeDown, 2},
                          Turn{Gesture::SwipeLeft, 3}, Turn{Gesture::SwipeUp, 0}}) {
    SCOPED_TRACE(turn.direction);
    shell.PerformGesture(turn.swipe);
    for (int i = 0; i < 40; ++i) PollFrame();  // past the next step
    EXPECT_EQ(HeadDirection(), turn.direction);
  }

  // A tap in play does nothing; the pause control pauses, and pressed again resumes.
  shell.PerformGesture(Gesture::Tap);
  for (int i = 0; i < 4; ++i) PollFrame();
  EXPECT_EQ(State(), coilrun::GState_Playing);
  EXPECT_TRUE(LinesStartingWith("Paused").empty());
  shell.PerformGesture(Gesture::PauseControl);
  for (int i = 0; i < 4; ++i) PollFrame();
  EXPECT_EQ(LinesStartingWith("Paused").size(), 1u);
  EXPECT_TRUE(shell.pauseControlShown);
  shell.PerformGesture(Gesture::PauseControl);
  for (int i = 0; i < 4; ++i) PollFrame();
  EXPECT_EQ(LinesStartingWith("Resumed").size(), 1u);

  // Heading up, the snake leaves the field; the control goes with the end of play.
  ASSERT_TRUE(RunPollingUntilIn(coilrun::GState_GameOver));
  EXPECT_EQ(LinesStartingWith("Detected leaving playfield").size(), 1u);
  EXPECT_FALSE(shell.pauseControlShown);
}

}  // namespace
