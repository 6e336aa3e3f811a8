// The application shell: the window (or its headless stand-in), the renderer, the audio device,
// window events and the frame loop. The game talks to this interface only.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include <glm/glm.hpp>

#include "platform/audio/sound.hpp"
#include "platform/scene/renderer.hpp"
#include "platform/shell/gamepad.hpp"
#include "platform/shell/gestures.hpp"

namespace platform {

using KeyHandler = std::function<void(int key)>;
using ResizeHandler = std::function<void()>;
using FocusHandler = std::function<void(bool focused)>;  // focused: the window has the keyboard
// A frame returns how long after its start the game next changes its picture by itself, in
// nanoseconds: 0 when the next frame may already differ, kNoChangeDue when only an event (a key,
// the focus, a resize) can change it. A paced loop sleeps until then unless an event comes first.
using FrameCallback = std::function<int64_t(Renderer& renderer, int64_t deltaTimeNs)>;
inline constexpr int64_t kNoChangeDue = std::numeric_limits<int64_t>::max();

class Shell {
 public:
  virtual ~Shell() = default;

  virtual glm::ivec2 WindowSize() const = 0;       // screen coordinates
  virtual glm::ivec2 FramebufferSize() const = 0;  // pixels
  virtual Renderer& GetRenderer() = 0;
  virtual void SetShouldClose() = 0;
  virtual bool ShouldClose() const = 0;

  // Handlers run inside the event poll that follows each frame. Key repeats reach neither.
  virtual void SubscribeKeyRelease(KeyHandler handler) = 0;
  virtual void SubscribeKeyPress(KeyHandler handler) = 0;
  virtual void SubscribeResize(ResizeHandler handler) = 0;
  virtual void SubscribeFocus(FocusHandler handler) = 0;
  // Runs at every event poll, after the other handlers, with the gamepads connected then that
  // have a standard mapping (possibly none).
  virtual void SubscribePads(PadHandler handler) = 0;
  // Touch gestures and the on-screen pause control, told between frames as they happen. A shell
  // without a touch screen or an on-screen control never calls the handler.
  virtual void SubscribeGestures(GestureHandler /*handler*/) {}
  // Play has begun (true) or ended (false): a shell with an on-screen pause control offers it
  // while play lasts, paused or not.
  virtual void ShowPauseControl(bool /*shown*/) {}

  // Returns nullptr when the file gives no playable sound; the game then stays silent for it.
  virtual std::unique_ptr<SoundPlayer> MakeSoundPlayer(const std::string& path) = 0;

  // Called once at start-up with the finished scene, before Run: the renderer does its one-time
  // work for the scene (which the first frame's time, and with it the game's first countdown,
  // would otherwise hold), and the window shows the scene as it stands.
  virtual void PrepareFirstFrame(Node& scene, Node& cam) = 0;

  // Runs frames until the close flag is set, then shuts down (audio before window).
  virtual void Run(const FrameCallback& frameUpdate) = 0;
};

}  // namespace platform
