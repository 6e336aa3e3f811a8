#include "platform/shell/frame_pacing.hpp"

namespace platform {

PacingClock::duration FramePeriod(int maxFps) {
  const int64_t second = std::chrono::nanoseconds(std::chrono::seconds(1)).count();
  return std::chrono::duration_cast<PacingClock::duration>(
      std::chrono::nanoseconds((second + maxFps / 2) / maxFps));
}

PacingClock::time_point NextFrameDue(PacingClock::time_point due, PacingClock::time_point now,
                                     PacingClock::duration period) {
  const PacingClock::time_point next = due + period;
  return now - next >= period ? now : next;
}

}  // namespace platform
