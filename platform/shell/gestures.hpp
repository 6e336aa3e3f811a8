// Touch gestures: what a finger on a touch screen means to the game, and the reader that tells
// them apart from the raw touch points. Plain logic: the page's shell feeds it the browser's touch
// events, the tests feed it tables of points.
#pragma once

#include <functional>
#include <optional>

namespace platform {

enum class Gesture {
  Tap,      // a touch that stayed in place
  SwipeUp,  // a finger drawn across the screen, by its main direction
  SwipeRight,
  SwipeDown,
  SwipeLeft,
  PauseControl,  // the on-screen pause control pressed
};

using GestureHandler = std::function<void(Gesture gesture)>;

// Follows one finger at a time: one that touches the screen while no other is followed. Every
// other finger is ignored, so a second finger neither steers nor spoils the first one's gesture.
// Positions are in CSS pixels (the window's units).
//
// - A swipe is told as soon as the finger has moved kSwipeDistance from where it came down along
//   one axis, and further along that axis than along the other: in that axis's direction; a touch
//   gives at most one swipe however far it goes on, so that a long stroke turns once. A quick flick
//   whose only movement the lift reports is a swipe as well.
// - A tap is a touch lifted without ever having strayed more than kTapSlop from where it came
//   down. However long it was held: like Space, whose release starts a game, it counts when it
//   ends.
// - A cancelled touch (the browser took it over) gives nothing.
class GestureReader {
 public:
  static constexpr float kSwipeDistance = 30.0f;
  static constexpr float kTapSlop = 12.0f;

  void Start(int id, float x, float y);
  std::optional<Gesture> Move(int id, float x, float y);
  std::optional<Gesture> End(int id, float x, float y);
  void Cancel(int id);

 private:
  struct Finger {
    int id = 0;
    float x0 = 0.0f;
    float y0 = 0.0f;
    bool strayed = false;  // moved beyond the tap's slop at some point
    bool swiped = false;
  };
  bool Follows(int id) const { return finger_ && finger_->id == id; }
  std::optional<Gesture> Swipe(float x, float y);

  std::optional<Finger> finger_;
};

}  // namespace platform
