// Whether a finished frame is shown, and the one frame step every shell runs. A paced loop leaves
// a frame whose picture is unchanged in the renderer's own target, neither copied into the window
// nor swapped: the window already shows it. The game's update runs either way, so its timers keep
// real time. Uncapped, every frame is shown, as a loop that runs flat out always has been.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/scene/renderer.hpp"
#include "platform/shell/shell.hpp"

namespace platform {

struct FramePresentation {
  bool paced = false;  // the loop waits for its frames (a frame cap, vsync, a browser's callback)
  // The window system asked for the window to be drawn again (uncovered, restored, resized), or
  // nothing has been shown yet.
  bool showAgain = true;
};

// Records the window system's request; the next frame is then shown whatever it holds.
inline void AskToShowAgain(FramePresentation& presentation) {
  presentation.showAgain = true;
}

// Whether the frame just drawn is copied into the window and swapped. A frame that is shown
// answers the window system's request.
bool ShouldShowFrame(FramePresentation& presentation, bool pictureUnchanged);

struct FrameRun {
  int64_t changeIn = 0;  // what the frame callback returned
  bool shown = false;
  // The picture stands still after this frame, which the window system did not ask for whole: a
  // window may be given only what changed.
  bool stillAfter = false;
};

// One frame: the game's update and draw into presenter, then, unless the window already shows
// that picture, the frame finished and passed to show (the window's swap; none on a page, whose
// browser shows the canvas once the frame returns, nor headless, which counts the frames shown).
FrameRun RunFrame(const FrameCallback& frame, int64_t deltaTimeNs, FramePresenter& presenter,
                  FramePresentation& presentation,
                  const std::function<void(const FrameRun&)>& show);

}  // namespace platform
