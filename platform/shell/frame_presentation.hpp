// Whether a finished frame is shown. A paced loop leaves a frame whose picture is unchanged in
// the renderer's own target, neither copied into the window nor swapped: the window already shows
// it. The game's update runs either way, so its timers keep real time. Uncapped, every frame is
// shown, as a loop that runs flat out always has been. Plain logic, shared by every frame driver.
#pragma once

namespace platform {

struct FramePresentation {
  bool paced = false;  // the loop waits for its frames (a frame cap, vsync, a browser's callback)
  // The window system asked for the window to be drawn again (uncovered, restored, resized), or
  // nothing has been shown yet.
  bool showAgain = true;
};

// Records the window system's request; the next frame is then shown whatever it holds.
void AskToShowAgain(FramePresentation& presentation);

// Whether the frame just drawn is copied into the window and swapped. A frame that is shown
// answers the window system's request.
bool ShouldShowFrame(FramePresentation& presentation, bool pictureUnchanged);

}  // namespace platform
