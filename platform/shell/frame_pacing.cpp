/*
 * Works out when a paced loop should start its next frame. The schedule's due time carries over
 * from frame to frame: NextFrameStart and WokenFrameStart move it, while StillFrameStart only
 * reads it. Starts are normally whole periods after the previous due time, so small delays do not
 * add up.
 */
#include "platform/shell/frame_pacing.hpp"

#include <algorithm>

namespace platform {

PacingClock::duration FramePeriod(int maxFps) {
  // Adding half the divisor rounds to the nearest nanosecond: 60 gives 16666667, not 16666666.
  // maxFps must be above 0.
  const int64_t second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
  return std::chrono::duration_cast<PacingClock::duration>(
      std::chrono::nanoseconds((second + maxFps / 2) / maxFps));
}

PacingClock::time_point NextFrameDue(PacingClock::time_point due, PacingClock::time_point now,
                                     PacingClock::duration period) {
  const PacingClock::time_point next = due + period;
  // With due at 100 and a period of 10, a loop at 115 still gets 110 and catches up; at 120 it
  // restarts from now instead of rushing through missed frames.
  return now - next >= period ? now : next;
}

PacingClock::duration RefreshPeriod(int refreshRate) {
  return FramePeriod(refreshRate > 0 ? refreshRate : 60);
}

namespace {

// A frame that is not shown waits for the later of the cap and the display.
PacingClock::duration UnshownPeriod(const FrameSchedule& schedule) {
  return std::max(schedule.capPeriod, schedule.refreshPeriod);
}

// The first of from, from + period, from + 2 period ... that is not before t.
PacingClock::time_point FirstStartFrom(PacingClock::time_point from, PacingClock::duration period,
                                       PacingClock::time_point t) {
  if (t <= from || period <= PacingClock::duration::zero()) return from;
  // The largest time point stands for no change in sight and passes through untouched, as the
  // rounding sum below could overflow on it.
  if (t == PacingClock::time_point::max()) return t;
  // Rounds up to a whole period: 25 ticks after from with a period of 10 gives 34 / 10 = 3
  // periods, while exactly 20 gives 2.
  const int64_t periods = (t - from + period - PacingClock::duration(1)) / period;
  return from + periods * period;
}

}  // namespace

PacingClock::time_point ChangeTime(PacingClock::time_point frameStart, int64_t changeInNs) {
  const std::chrono::nanoseconds changeIn(changeInNs);
  // The cut-off also keeps a huge delay from overflowing the addition below.
  if (changeIn > std::chrono::hours(24)) return PacingClock::time_point::max();
  return frameStart + std::chrono::duration_cast<PacingClock::duration>(changeIn);
}

PacingClock::time_point StillFrameStart(const FrameSchedule& schedule,
                                        PacingClock::time_point changeAt) {
  return FirstStartFrom(schedule.due, UnshownPeriod(schedule), changeAt);
}

PacingClock::time_point WokenFrameStart(FrameSchedule& schedule, PacingClock::time_point still,
                                        PacingClock::time_point now) {
  // A wake-up takes the first start not before now, but never one later than still.
  schedule.due = std::min(still, FirstStartFrom(schedule.due, UnshownPeriod(schedule), now));
  return schedule.due;
}

PacingClock::time_point NextFrameStart(FrameSchedule& schedule, bool shown,
                                       PacingClock::time_point now) {
  const PacingClock::duration period =
      shown ? schedule.capPeriod : std::max(schedule.capPeriod, schedule.refreshPeriod);
  schedule.due =
      period > PacingClock::duration::zero() ? NextFrameDue(schedule.due, now, period) : now;
  return schedule.due;
}

}  // namespace platform
