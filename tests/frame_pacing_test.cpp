// The frame cap's schedule: each frame is due one period after the last was due, whenever the
// loop got round to it, so that lateness never accumulates; a loop a whole period behind starts
// the schedule again instead of rushing frames out. Under vsync, a frame that was not shown
// sleeps until the display's next refresh instead of spinning.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>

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

TEST(FramePacing, RefreshPeriodIsTheDisplaysOrSixtyHertzWhenItDoesNotSay) {
  EXPECT_EQ(platform::RefreshPeriod(60), nanoseconds(16'666'667));
  EXPECT_EQ(platform::RefreshPeriod(144), nanoseconds(6'944'444));
  EXPECT_EQ(platform::RefreshPeriod(0), nanoseconds(16'666'667));
  EXPECT_EQ(platform::RefreshPeriod(-1), nanoseconds(16'666'667));
}

TEST(FramePacing, NextFrameStartWaitsForTheCapAndForTheDisplayWhenNothingWasSwapped) {
  const PacingClock::time_point t0{};
  const struct {
    const char* what;
    int capMs;      // 0: no cap
    int refreshMs;  // 0: no vsync
    bool shown;
    int nowMs;    // when the frame ended, from the last due time t0
    int startMs;  // when the next frame starts
  } cases[] = {
      {"uncapped: at once", 0, 0, true, 3, 3},
      {"capped, shown: on the cap's schedule", 50, 0, true, 10, 50},
      {"capped, not shown: the same schedule", 50, 0, false, 10, 50},
      {"vsync, shown: the swap waited, at once", 0, 16, true, 10, 10},
      {"vsync, not shown: one refresh after the last", 0, 16, false, 3, 16},
      {"vsync, not shown, late: at once", 0, 16, false, 20, 16},
      {"vsync, not shown, a refresh behind: at once", 0, 16, false, 40, 40},
      {"vsync under a slower cap: the cap", 50, 16, false, 3, 50},
      {"vsync over a faster cap: the display", 5, 16, false, 3, 16},
  };
  for (const auto& c : cases) {
    platform::FrameSchedule schedule{
        .capPeriod = milliseconds(c.capMs), .refreshPeriod = milliseconds(c.refreshMs), .due = t0};
    const PacingClock::time_point start =
        platform::NextFrameStart(schedule, c.shown, t0 + milliseconds(c.nowMs));
    EXPECT_EQ(start, t0 + milliseconds(c.startMs)) << c.what;
    EXPECT_EQ(schedule.due, start) << c.what;
  }
}

TEST(FramePacing, AStillScreenUnderVsyncWakesOncePerRefreshWithoutDrift) {
  // A second of frames that are not shown, each taking 1 ms and waking 1 ms late: sixty wake-ups,
  // the last one a second after the swap that began them.
  platform::FrameSchedule schedule{.refreshPeriod = platform::RefreshPeriod(60)};
  PacingClock::time_point now = schedule.due = platform::NextFrameStart(schedule, true, {});
  int wakeUps = 0;
  while (now - PacingClock::time_point{} < std::chrono::seconds(1)) {
    now = platform::NextFrameStart(schedule, false, now + milliseconds(1)) + milliseconds(1);
    ++wakeUps;
  }
  EXPECT_EQ(wakeUps, 60);
  EXPECT_LT(std::chrono::abs(schedule.due - PacingClock::time_point{} - std::chrono::seconds(1)),
            std::chrono::microseconds(1));
}

// A still screen sleeps past the frames before the game's next change to the first frame start on
// the schedule at or after it, the frame in which the change would have come had every frame run;
// an event wakes it for the first start on the schedule after the event.
TEST(FramePacing, AStillScreenWakesOnTheScheduleAtTheChangeOrAtTheFirstStartAfterAnEvent) {
  const PacingClock::time_point t0{};
  const PacingClock::time_point never = PacingClock::time_point::max();
  const auto at = [t0](int ms) { return t0 + milliseconds(ms); };
  const struct {
    const char* what;
    int capMs;
    int refreshMs;
    int dueMs;  // the next frame's start, as NextFrameStart set it
    PacingClock::time_point changeAt;
    PacingClock::time_point stillStart;
    PacingClock::time_point wokenAt;  // when the wait ended
    PacingClock::time_point start;    // when the next frame starts
  } cases[] = {
      {"a change between two starts: the later", 50, 0, 50, at(120), at(150), at(150), at(150)},
      {"a change on a start: that start", 50, 0, 50, at(150), at(150), at(150), at(150)},
      {"a change before the next start: no wait", 50, 0, 50, at(40), at(50), at(50), at(50)},
      {"the wait ends late: the start it waited for", 50, 0, 50, at(120), at(150), at(153),
       at(150)},
      {"an event first: the start after it", 50, 0, 50, at(420), at(450), at(120), at(150)},
      {"an event on a start: that start", 50, 0, 50, at(420), at(450), at(200), at(200)},
      {"nothing due: only an event wakes it", 50, 0, 50, never, never, at(260), at(300)},
      {"vsync: on the display's refreshes", 0, 16, 10, at(100), at(106), at(106), at(106)},
      {"vsync under a faster cap: the display's", 5, 16, 10, at(100), at(106), at(30), at(42)},
  };
  for (const auto& c : cases) {
    platform::FrameSchedule schedule{.capPeriod = milliseconds(c.capMs),
                                     .refreshPeriod = milliseconds(c.refreshMs),
                                     .due = at(c.dueMs)};
    const PacingClock::time_point still = platform::StillFrameStart(schedule, c.changeAt);
    EXPECT_EQ(still, c.stillStart) << c.what;
    EXPECT_EQ(platform::WokenFrameStart(schedule, still, c.wokenAt), c.start) << c.what;
    EXPECT_EQ(schedule.due, c.start) << c.what;
  }
}

TEST(FramePacing, AChangeTimeIsTheFramesStartPlusItsDelayOrNeverPastADay) {
  const PacingClock::time_point t0 = PacingClock::time_point{} + std::chrono::hours(5);
  EXPECT_EQ(platform::ChangeTime(t0, 0), t0);
  EXPECT_EQ(platform::ChangeTime(t0, 1'000'000'001), t0 + nanoseconds(1'000'000'001));
  EXPECT_EQ(platform::ChangeTime(t0, int64_t{25} * 3600 * 1'000'000'000),
            PacingClock::time_point::max());
  EXPECT_EQ(platform::ChangeTime(t0, std::numeric_limits<int64_t>::max()),
            PacingClock::time_point::max());
}

}  // namespace
