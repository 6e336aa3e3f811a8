// A shell without a window: a scripted clock and scripted key events drive the real start-up and
// frame loop in-process. Its renderer draws nothing but keeps world transforms current, and says
// whether a frame's picture is unchanged as the test scripts it; the loop decides which frames are
// shown as the real one does. Its sound players read their files like the real ones and record
// which sounds were started.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/frame_presentation.hpp"
#include "platform/shell/subscribed_shell.hpp"

namespace platform {

class HeadlessRenderer : public FramePresenter {
 public:
  void SetClearColor(glm::vec4 color) override { clearColor = color; }
  void SetViewport(int x, int y, int width, int height) override {
    viewport = {x, y, width, height};
  }
  glm::ivec4 Viewport() const override { return viewport; }
  void Clear() override { ++clears; }
  bool Render(Node& scene, Node& cam) override;
  bool IsFrameUnchanged() const override { return unchanged; }
  void FinishFrame() override {}  // no window to hand the frame to

  bool unchanged = false;  // scripted: the frame holds just what was last shown
  glm::vec4 clearColor{0.0f};
  glm::ivec4 viewport{0};
  int clears = 0;
  int renders = 0;
};

class HeadlessShell : public SubscribedShell {
 public:
  HeadlessShell(int width, int height)
      : windowSize_(width, height), framebufferSize_(width, height) {}

  glm::ivec2 WindowSize() const override { return windowSize_; }
  glm::ivec2 FramebufferSize() const override { return framebufferSize_; }
  Renderer& GetRenderer() override { return renderer_; }
  void SetShouldClose() override { shouldClose_ = true; }
  bool ShouldClose() const override { return shouldClose_; }
  void ShowPauseControl(bool shown) override { pauseControlShown = shown; }
  std::unique_ptr<SoundPlayer> MakeSoundPlayer(const std::string& path) override;
  // Counts the calls; there is nothing to prepare.
  void PrepareFirstFrame(Node& /*scene*/, Node& /*cam*/) override { ++firstFramesPrepared; }

  // Runs frames until the close flag is set or frameLimit frames have run. Each frame takes its
  // deltaTime from the scripted clock, is shown or not, then calls poll (the place for scripted
  // key events).
  void Run(const FrameCallback& frameUpdate) override;
  // One frame of Run's, without the clock or the poll: the step the real loops run.
  void StepFrame(const FrameCallback& frameUpdate, int64_t deltaTimeNs);
  std::function<int64_t(int64_t frame)> clock = [](int64_t) { return int64_t{16'666'667}; };
  std::function<void(int64_t frame)> poll = [](int64_t) {};
  int64_t frameLimit = 1'000'000;

  // Scripted window events, delivered as if by the event poll. As the real window does, a focus
  // loss is followed by a release of every key still held, in key code order.
  void PressKey(int key);
  void ReleaseKey(int key);
  void Resize(int width, int height, float framebufferScale = 1.0f);
  void SetFocus(bool focused);
  // The window system asks for the window to be drawn again (uncovered, restored).
  void AskToRedraw() { AskToShowAgain(presentation); }
  // The gamepads connected, as the pad handlers get them after each poll (PollPads, which Run
  // calls after poll).
  std::vector<GamepadState> pads;
  void PollPads() { TellPads(pads); }
  // A scripted gesture, told to the gesture handlers at once as the page's shell tells them.
  void PerformGesture(Gesture gesture) { TellGesture(gesture); }
  // What the game last asked of the on-screen pause control.
  bool pauseControlShown = false;

  HeadlessRenderer& Renderer3D() { return renderer_; }
  // Paths of the sounds started, in order.
  std::vector<std::string> soundLog;
  int64_t framesRun = 0;
  // Unpaced by default, as the real loop without a cap: then every frame is shown.
  FramePresentation presentation;
  int64_t framesShown = 0;
  int firstFramesPrepared = 0;

 private:
  glm::ivec2 windowSize_;
  glm::ivec2 framebufferSize_;
  HeadlessRenderer renderer_;
  bool shouldClose_ = false;
  static constexpr int kKeyCodes = 512;  // above the window system's last key code
  std::array<bool, kKeyCodes> held_{};   // pressed and not yet released, by key code
};

}  // namespace platform
