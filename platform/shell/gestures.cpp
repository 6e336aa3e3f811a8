/*
 * Turns one finger's touch points into at most one gesture. Start records the origin, Move and End
 * measure from it through Swipe, and End or Cancel frees the reader for another finger.
 */
#include "platform/shell/gestures.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

void GestureReader::Start(int id, float x, float y) {
  if (finger_) return;
  finger_ = Finger{.id = id, .x0 = x, .y0 = y};
}

std::optional<Gesture> GestureReader::Swipe(float x, float y) {
  Finger& finger = *finger_;
  const float dx = x - finger.x0;
  const float dy = y - finger.y0;
  if (std::hypot(dx, dy) > kTapSlop) finger.strayed = true;
  if (finger.swiped) return std::nullopt;
  const float across = std::abs(dx);
  const float along = std::abs(dy);
  // An exact diagonal such as (40, 40) has no main direction, so the reader waits for a later
  // point.
  if (std::max(across, along) < kSwipeDistance || across == along) return std::nullopt;
  finger.swiped = true;
  if (across > along) return dx > 0.0f ? Gesture::SwipeRight : Gesture::SwipeLeft;
  return dy > 0.0f ? Gesture::SwipeDown : Gesture::SwipeUp;
}

std::optional<Gesture> GestureReader::Move(int id, float x, float y) {
  if (!Follows(id)) return std::nullopt;
  return Swipe(x, y);
}

std::optional<Gesture> GestureReader::End(int id, float x, float y) {
  if (!Follows(id)) return std::nullopt;
  // Read before Swipe, which may set the flag; otherwise the lift after an earlier swipe could not
  // be told apart.
  const bool swipedBefore = finger_->swiped;
  std::optional<Gesture> gesture = Swipe(x, y);
  const bool strayed = finger_->strayed;
  finger_.reset();
  if (gesture || swipedBefore || strayed) return gesture;
  return Gesture::Tap;
}

void GestureReader::Cancel(int id) {
  if (Follows(id)) finger_.reset();
}

}  // namespace platform
