/*
 * Steps scripted frames and passes scripted key, resize and focus events to the subscribed
 * handlers. Each turn of Run steps a frame before it calls poll, so an event sent from poll is
 * first seen by the next frame's update. The key calls and the focus call share held_.
 */
#include "platform/shell/headless_shell.hpp"

#include "platform/audio/wav.hpp"

namespace platform {

namespace {

class RecordingSoundPlayer : public SoundPlayer {
 public:
  RecordingSoundPlayer(std::vector<std::string>& log, std::string path)
      : log_(log), path_(std::move(path)) {}
  void Play() override { log_.push_back(path_); }

 private:
  // Refers to the shell's soundLog, so the shell must outlive its players.
  std::vector<std::string>& log_;
  std::string path_;
};

}  // namespace

bool HeadlessRenderer::Render(Node& scene, Node& cam) {
  UpdateWorldTransforms(scene);
  CameraProjection(cam);
  ++renders;
  return true;
}

std::unique_ptr<SoundPlayer> HeadlessShell::MakeSoundPlayer(const std::string& path) {
  return platform::MakeSoundPlayer(path, [this, &path](const WavSound&) {
    soundLog.reserve(4096);
    return std::unique_ptr<SoundPlayer>(std::make_unique<RecordingSoundPlayer>(soundLog, path));
  });
}

void HeadlessShell::Run(const FrameCallback& frameUpdate) {
  // The close flag is tested before each frame: set beforehand, no frame runs; set during one,
  // that frame's poll and pads still follow.
  for (int64_t frame = 0; frame < frameLimit && !shouldClose_; ++frame) {
    StepFrame(frameUpdate, clock(frame));
    poll(frame);
    PollPads();
  }
}

void HeadlessShell::StepFrame(const FrameCallback& frameUpdate, int64_t deltaTimeNs) {
  if (RunFrame(frameUpdate, deltaTimeNs, renderer_, presentation, {}).shown) ++framesShown;
  ++framesRun;
}

void HeadlessShell::PressKey(int key) {
  // A code outside 0 to 511 still reaches the handlers but is not tracked, so a focus loss does
  // not release it.
  if (key >= 0 && key < kKeyCodes) held_[static_cast<size_t>(key)] = true;
  TellKeyPress(key);
}

void HeadlessShell::ReleaseKey(int key) {
  if (key >= 0 && key < kKeyCodes) held_[static_cast<size_t>(key)] = false;
  TellKeyRelease(key);
}

void HeadlessShell::Resize(int width, int height, float framebufferScale) {
  windowSize_ = {width, height};
  // The cast drops the fraction: width 801 at scale 1.5 gives 1201 pixels.
  framebufferSize_ = {static_cast<int>(static_cast<float>(width) * framebufferScale),
                      static_cast<int>(static_cast<float>(height) * framebufferScale)};
  TellResize();
}

void HeadlessShell::SetFocus(bool focused) {
  TellFocus(focused);
  if (focused) return;
  for (int key = 0; key < kKeyCodes; ++key) {
    if (held_[static_cast<size_t>(key)]) ReleaseKey(key);
  }
}

}  // namespace platform
