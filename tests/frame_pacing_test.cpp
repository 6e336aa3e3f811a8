// The frame cap's schedule: each frame is due one period after the last was due, whenever the
// loop got round to it, so that lateness never accumulates; a loop a whole period behind starts
// the schedule again instead of rushing frames out.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/shell/frame_pacing.hpp"

namespace {

using platform::PacingClock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(FramePacing, PeriodIsASecondOverTheRateRoundedToTheNanosecond) {
  EXPECT_EQ(platform::FramePeriod(20), milliseconds(50));
  EXPECT_EQ(platform::FramePeriod(30), nanoseconds(33'333'333));
  EXPECT_EQ(platform::FramePeriod(60), nanoseconds(16'666'667));
  EXPECT_EQ(platform::FramePeriod(1), std::chrono::seconds(1));
  EXPECT_EQ(platform::FramePeriod(1000), milliseconds(1));
}

TEST(FramePacing, NextFrameIsDueOnePeriodAfterTheLastUnlessAWholePeriodBehind) {
  const PacingClock::time_point t0{};
  const PacingClock::duration period = milliseconds(50);
  const struct {
    int nowMs;  // when the loop asks, from the last due time t0
    int dueMs;  // when the next frame is due
  } cases[] = {
      {10, 50},              // a quick frame: sleep until one period after the last due time
      {49, 50},   {50, 50},  // exactly on time: no sleep
      {70, 50},              // a little late: due at once, and the one after stays on the schedule
      {99, 50},   {100, 100},  // a whole period behind: the schedule starts again from now
      {400, 400},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::NextFrameDue(t0, t0 + milliseconds(c.nowMs), period),
              t0 + milliseconds(c.dueMs))
        << "asked at " << c.nowMs << " ms";
  }
}

TEST(FramePacing, AMinuteOfLateWakeUpsDoesNotDrift) {
  // 30 frames a second for a minute, each sleep ending 2 ms late and each frame taking 5 ms:
  // the 1800th frame is due exactly a minute after the first.
  const PacingClock::duration period = platform::FramePeriod(30);
  PacingClock::time_point due{};
  PacingClock::time_point now = due;
  for (int frame = 1; frame <= 1800; ++frame) {
    now += milliseconds(5);
    due = platform::NextFrameDue(due, now, period);
    now = std::max(now, due) + milliseconds(2);
  }
  EXPECT_LT(std::chrono::abs(due - PacingClock::time_point{} - std::chrono::minutes(1)),
            std::chrono::microseconds(1));
}

}  // namespace
