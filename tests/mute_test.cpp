// Muting: M switches every sound off and on in any state, --mute starts with them off, and a muted
// sound never reaches its player (the recording players log every sound they are asked to play).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_rig.hpp"
#include "input/keyboard_state.hpp"

namespace {

using namespace coilrun;
using headless::HeadlessGame;

const std::string kMenu = "assets/sfx/menu.wav";
const std::string kOutOfField = "assets/sfx/out_of_field.wav";
const std::string kGameOver = "assets/sfx/gameover.wav";

TEST_F(HeadlessGame, MTogglesTheSoundsInEveryStateAndMutedSoundsAreNeverPlayed) {
  Frames(2);  // the title's menu sound plays
  Tap(kKeyM);
  Frame();
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Playing));  // the start sound is skipped
  Tap(kKeyP);
  Frame();
  Tap(kKeyM);  // works while paused
  Frame();
  Tap(kKeyP);
  ASSERT_TRUE(RunUntilIn(GState_GameOver, 400));  // no food eaten at level 0: the edge, then over
  ASSERT_TRUE(RunUntilIn(GState_TitleSequence));
  Tap(kKeyM);
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Playing));
  ASSERT_TRUE(RunUntilIn(GState_GameOver, 400));

  EXPECT_EQ(shell.soundLog, (std::vector<std::string>{kMenu, kOutOfField, kGameOver, kMenu}));
  EXPECT_EQ(LinesStartingWith("Sound "),
            (std::vector<std::string>{"Sound off", "Sound on", "Sound off"}));
}

struct StartedMuted : HeadlessGame {
  StartedMuted() { options.startMuted = true; }
};

TEST_F(StartedMuted, NoSoundPlaysUntilMIsPressed) {
  ASSERT_TRUE(StartPlaying());
  ASSERT_TRUE(RunUntilIn(GState_GameOver, 400));
  EXPECT_TRUE(shell.soundLog.empty());
  EXPECT_TRUE(LinesStartingWith("Sound ").empty());
  Tap(kKeyM);
  ASSERT_TRUE(RunUntilIn(GState_TitleSequence));
  EXPECT_EQ(shell.soundLog, std::vector<std::string>{kMenu});
}

}  // namespace
