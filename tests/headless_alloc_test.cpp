// Steady frames of every state allocate nothing. The replacement operator new below serves the
// whole test binary; it counts only on a thread that switched counting on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "headless_rig.hpp"
#include "input/keyboard_state.hpp"

namespace {

thread_local bool countingAllocations = false;
thread_local long allocationCount = 0;

}  // namespace

// GCC pairs the malloc inside this operator new with the free inside operator delete after
// inlining and warns about a mismatch that is not there: both sides are ours.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (countingAllocations) ++allocationCount;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using namespace coilrun;

struct SteadyFrames : headless::HeadlessGame {
  static constexpr double kFrame = 1.0 / 60.0;
  int steadyFrames = 0;

  // Runs a frame and returns its allocations, or -1 when the frame is not steady: it changed
  // state, printed a line, grew the snake or gave a label a new text.
  long CountedFrame() {
    const EGameState stateBefore = State();
    const EGameState prevBefore = gameSession.fsm.prevState;
    const int64_t levelBefore = gameSession.level;
    const auto outputBefore = out.tellp();
    countingAllocations = true;
    allocationCount = 0;
    Frame(kFrame);
    countingAllocations = false;
    const bool steady = stateBefore == prevBefore && State() == stateBefore &&
                        gameSession.fsm.prevState == prevBefore && out.tellp() == outputBefore &&
                        gameSession.level == levelBefore;
    if (!steady) return -1;
    ++steadyFrames;
    return allocationCount;
  }
  // Allocations over the steady frames among the next count frames.
  long CountedFrames(int count) {
    long total = 0;
    for (int i = 0; i < count; ++i) total += std::max(0L, CountedFrame());
    return total;
  }
};

TEST_F(SteadyFrames, NoFrameOfTitlePlacementPlayOrGameOverAllocates) {
  Frame(kFrame);
  Frame(kFrame);  // title entered
  EXPECT_EQ(CountedFrames(150), 0) << "title, with two blinks";
  EXPECT_GE(steadyFrames, 140);

  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Placement, 10, kFrame));
  steadyFrames = 0;
  EXPECT_EQ(CountedFrames(50), 0) << "placement";
  EXPECT_GE(steadyFrames, 45);

  ASSERT_TRUE(RunUntilIn(GState_Playing, 100, kFrame));
  steadyFrames = 0;
  long play = 0;
  while (State() == GState_Playing && steadyFrames < 2000) play += std::max(0L, CountedFrame());
  EXPECT_EQ(play, 0) << "play, steps and glides included";
  EXPECT_GE(steadyFrames, 200);

  ASSERT_TRUE(RunUntilIn(GState_GameOver, 10, kFrame));
  steadyFrames = 0;
  EXPECT_EQ(CountedFrames(150), 0) << "game over";
  EXPECT_GE(steadyFrames, 140);
}

TEST_F(SteadyFrames, NoPausedFrameAllocates) {
  Frame(kFrame);
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Playing, 100, kFrame));
  Frames(20, kFrame);  // glides in flight
  Tap(kKeyP);
  Frame(kFrame);
  ASSERT_TRUE(game->playing.playing_pause.paused);
  steadyFrames = 0;
  EXPECT_EQ(CountedFrames(150), 0) << "paused";
  EXPECT_EQ(steadyFrames, 150);
  shell.PressKey(kKeyW);  // keys held and tapped while paused are ignored without allocating
  Tap(kKeyS);
  steadyFrames = 0;
  EXPECT_EQ(CountedFrames(30), 0) << "paused with keys";
  EXPECT_EQ(steadyFrames, 30);
  shell.ReleaseKey(kKeyW);
  Tap(kKeyP);
  Frame(kFrame);
  ASSERT_FALSE(game->playing.playing_pause.paused);
  steadyFrames = 0;
  EXPECT_EQ(CountedFrames(100), 0) << "play after the pause";
  EXPECT_GE(steadyFrames, 90);
}

TEST(AllocationCounter, CountsOnlyWhileSwitchedOn) {
  static int* volatile kept;  // an escaping pointer keeps the compiler from eliding the new
  countingAllocations = true;
  allocationCount = 0;
  kept = new int(1);
  delete kept;
  countingAllocations = false;
  kept = new int(2);
  delete kept;
  EXPECT_EQ(allocationCount, 1);
}

}  // namespace
