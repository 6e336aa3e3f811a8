/*
 * Decides whether a finished frame reaches the window; a request to show again stays pending until
 * a frame is shown.
 */
#include "platform/shell/frame_presentation.hpp"

namespace platform {

void AskToShowAgain(FramePresentation& presentation) {
  presentation.showAgain = true;
}

bool ShouldShowFrame(FramePresentation& presentation, bool pictureUnchanged) {
  const bool show = !presentation.paced || !pictureUnchanged || presentation.showAgain;
  if (show) presentation.showAgain = false;
  return show;
}

}  // namespace platform
