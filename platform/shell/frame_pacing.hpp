// An optional frame cap: the loop sleeps until each frame is due on a schedule counted from
// the first frame, so that the rate holds over any length of run instead of drifting by the
// sleep's own lateness. The game's timing does not depend on it: it runs on the measured frame
// time, whatever the rate. Under vsync the swap does the waiting, but only for a frame that is
// shown: one that is not sleeps until the display's next refresh instead. A still screen skips
// the frames before the game's next change and wakes on the schedule, so that a countdown ends in
// the frame it would have ended in anyway.
#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

struct FramePacing {
  int maxFps = 0;      // frames a second at most; 0 draws as fast as the machine allows
  bool vsync = false;  // ask the driver to wait for the display before each swap (interval 1)
};

using PacingClock = std::chrono::steady_clock;

// The length of a frame at maxFps frames a second (maxFps > 0), in whole nanoseconds, rounded.
PacingClock::duration FramePeriod(int maxFps);

// When the frame after one that was due at `due` is due, seen at `now`. One period later, as a
// rule; a loop that has fallen a whole period behind (a slow frame, a suspended process) starts
// the schedule again from now rather than rushing frames out to catch up.
PacingClock::time_point NextFrameDue(PacingClock::time_point due, PacingClock::time_point now,
                                     PacingClock::duration period);

// The display's refresh period at refreshRate hertz; 60 hertz when the display does not say.
PacingClock::duration RefreshPeriod(int refreshRate);

struct FrameSchedule {
  PacingClock::duration capPeriod{};      // one frame at the cap; zero: no cap
  PacingClock::duration refreshPeriod{};  // the display's, under vsync; zero: no vsync
  PacingClock::time_point due{};          // when the last frame was due
};

// When the frame after the one just finished starts, seen at `now`; shown: that frame was
// swapped. The cap keeps its schedule. A swap under vsync has waited for the display, so the next
// frame may start at once; a frame that was not shown waited for nothing and sleeps until the
// next refresh (or the cap, whichever is later), so that a still screen never spins.
PacingClock::time_point NextFrameStart(FrameSchedule& schedule, bool shown,
                                       PacingClock::time_point now);

// When the game's picture next changes by itself: changeInNs after the frame's start, or
// time_point::max() for a change more than a day away (none at all, say).
PacingClock::time_point ChangeTime(PacingClock::time_point frameStart, int64_t changeInNs);

// A still screen waits past schedule.due (just set by NextFrameStart) for the first frame start on
// the schedule at or after changeAt, a frame that is not shown apart from the next: the frame in
// which the game's countdown would have run out had every frame run. time_point::max(): no frame
// is due until an event comes.
PacingClock::time_point StillFrameStart(const FrameSchedule& schedule,
                                        PacingClock::time_point changeAt);

// The still screen's wait for `still` ended at `now`, early when an event woke it: the next frame
// starts at the first time on the schedule at or after now (still at the latest), and the
// schedule goes on from there.
PacingClock::time_point WokenFrameStart(FrameSchedule& schedule, PacingClock::time_point still,
                                        PacingClock::time_point now);

}  // namespace platform
