/*
 * Works out when frames start, carrying the due time from call to call in the caller's
 * FrameSchedule.
 */
#include "platform/shell/frame_pacing.hpp"

#include <algorithm>

namespace platform {

PacingClock::duration FramePeriod(int maxFps) {
  // Adding half the divisor rounds to nearest: 60 gives 16666667 ns, not 16666666.
  const int64_t second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
  return std::chrono::duration_cast<PacingClock::duration>(
      std::chrono::nanoseconds((second + maxFps / 2) / maxFps));
}

PacingClock::time_point NextFrameDue(PacingClock::time_point due, PacingClock::time_point now,
                                     PacingClock::duration period) {
  const PacingClock::time_point next = due + period;
  // With a 16 ms period and next at 116 ms, a now of 131 keeps 116, while 132 restarts from 132.
  return now - next >= period ? now : next;
}

PacingClock::duration RefreshPeriod(int refreshRate) {
  return FramePeriod(refreshRate > 0 ? refreshRate : 60);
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
