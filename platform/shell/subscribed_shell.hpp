// What every shell with real subscribers keeps: the handlers the game subscribed, each kind in
// the order given, and the calls that tell them. Each walk is indexed, so that a handler may
// subscribe another without invalidating it.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "platform/shell/shell.hpp"

namespace platform {

class SubscribedShell : public Shell {
 public:
  void SubscribeKeyRelease(KeyHandler handler) final {
    releaseHandlers_.push_back(std::move(handler));
  }
  void SubscribeKeyPress(KeyHandler handler) final { pressHandlers_.push_back(std::move(handler)); }
  void SubscribeResize(ResizeHandler handler) final {
    resizeHandlers_.push_back(std::move(handler));
  }
  void SubscribeFocus(FocusHandler handler) final { focusHandlers_.push_back(std::move(handler)); }
  void SubscribePads(PadHandler handler) final { padHandlers_.push_back(std::move(handler)); }
  void SubscribeGestures(GestureHandler handler) final {
    gestureHandlers_.push_back(std::move(handler));
  }

 protected:
  void TellKeyPress(int key) const { Tell(pressHandlers_, key); }
  void TellKeyRelease(int key) const { Tell(releaseHandlers_, key); }
  void TellResize() const { Tell(resizeHandlers_); }
  void TellFocus(bool focused) const { Tell(focusHandlers_, focused); }
  // Pads need reading only when someone listens.
  bool WantsPads() const { return !padHandlers_.empty(); }
  void TellPads(std::span<const GamepadState> pads) const { Tell(padHandlers_, pads); }
  void TellGesture(Gesture gesture) const { Tell(gestureHandlers_, gesture); }

 private:
  template <typename Handler, typename... Args>
  static void Tell(const std::vector<Handler>& handlers, const Args&... args) {
    for (size_t i = 0; i < handlers.size(); ++i) handlers[i](args...);
  }

  std::vector<KeyHandler> pressHandlers_;
  std::vector<KeyHandler> releaseHandlers_;
  std::vector<ResizeHandler> resizeHandlers_;
  std::vector<FocusHandler> focusHandlers_;
  std::vector<PadHandler> padHandlers_;
  std::vector<GestureHandler> gestureHandlers_;
};

}  // namespace platform
