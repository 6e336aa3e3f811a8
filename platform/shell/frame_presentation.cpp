/*
 * Runs the game's callback first, then lets its picture and any pending request decide whether the
 * frame is shown.
 */
#include "platform/shell/frame_presentation.hpp"

namespace platform {

bool ShouldShowFrame(FramePresentation& presentation, bool pictureUnchanged) {
  const bool show = !presentation.paced || !pictureUnchanged || presentation.showAgain;
  if (show) presentation.showAgain = false;
  return show;
}

FrameRun RunFrame(const FrameCallback& frame, int64_t deltaTimeNs, FramePresenter& presenter,
                  FramePresentation& presentation,
                  const std::function<void(const FrameRun&)>& show) {
  FrameRun run;
  run.changeIn = frame(presenter, deltaTimeNs);
  // Must precede ShouldShowFrame, which clears showAgain: a requested redraw would otherwise pass
  // for still.
  run.stillAfter = run.changeIn > 0 && !presentation.showAgain;
  run.shown = ShouldShowFrame(presentation, presenter.IsFrameUnchanged());
  if (!run.shown) return run;
  presenter.FinishFrame();
  // An empty show is skipped, yet run.shown stays true.
  if (show) show(run);
  return run;
}

}  // namespace platform
