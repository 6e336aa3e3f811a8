/*
 * Replays scripted finger events through a gesture reader and checks what it reports after each
 * one. Every case is a list of touches and an expected string; Read feeds the touches in order to
 * one reader and writes one letter per event, so a mismatch shows which event answered wrongly as
 * well as what it answered. The reader carries state from event to event, so the order within a
 * case matters.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/shell/gestures.hpp"

namespace {

using platform::Gesture;
using platform::GestureReader;

// One touch event: Start, Move, End or Cancel of finger id at (x, y) CSS pixels.
struct Touch {
  char kind;
  int id;
  float x;
  float y;
};

// What each event gave, one letter an event: '-' nothing, T tap, U R D L a swipe that way.
std::string Read(const std::vector<Touch>& touches) {
  // A new reader for each call, so a finger left down at the end of one case cannot affect the
  // next.
  GestureReader reader;
  std::string told;
  for (const Touch& t : touches) {
    // Empty again for each event: Start and Cancel never fill it, so they always read as '-'.
    std::optional<Gesture> gesture;
    switch (t.kind) {
      case 'S':
        reader.Start(t.id, t.x, t.y);
        break;
      case 'M':
        gesture = reader.Move(t.id, t.x, t.y);
        break;
      case 'E':
        gesture = reader.End(t.id, t.x, t.y);
        break;
      case 'C':
        reader.Cancel(t.id);
        break;
      default:
        // Not fatal: the event still adds its '-', keeping letters and events in step.
        ADD_FAILURE() << "kind " << t.kind;
    }
    if (!gesture) {
      told += '-';
      continue;
    }
    switch (*gesture) {
      case Gesture::Tap:
        told += 'T';
        break;
      case Gesture::SwipeUp:
        told += 'U';
        break;
      case Gesture::SwipeRight:
        told += 'R';
        break;
      case Gesture::SwipeDown:
        told += 'D';
        break;
      case Gesture::SwipeLeft:
        told += 'L';
        break;
      case Gesture::PauseControl:
        // No expected string holds a P, so one appearing here fails its case.
        told += 'P';
        break;
    }
  }
  return told;
}

TEST(GestureReader, TellsTapsAndSwipesFromTouches) {
  struct Case {
    const char* what;
    std::vector<Touch> touches;
    const char* told;
  };
  // The distances bracket the limits: 29 pixels up gives nothing and 31 gives U, while exactly 30
  // to the right is already R. Equal offsets of 40 and 40 wait; 41 against 40 decides for R.
  const Case cases[] = {
      {"a tap, a little unsteady", {{'S', 1, 100, 100}, {'E', 1, 108, 104}}, "-T"},
      {"strayed and came back: no tap",
       {{'S', 1, 100, 100}, {'M', 1, 120, 100}, {'E', 1, 100, 100}},
       "---"},
      {"short of a swipe, past a tap", {{'S', 1, 100, 100}, {'E', 1, 125, 100}}, "--"},
      // Screen rows grow downwards.
      {"up", {{'S', 1, 100, 100}, {'M', 1, 100, 71}, {'M', 1, 100, 69}}, "--U"},
      {"right", {{'S', 1, 100, 100}, {'M', 1, 130, 100}}, "-R"},
      {"down", {{'S', 1, 100, 100}, {'M', 1, 95, 140}}, "-D"},
      {"left", {{'S', 1, 100, 100}, {'M', 1, 40, 110}}, "-L"},
      {"the main axis wins", {{'S', 1, 100, 100}, {'M', 1, 125, 64}}, "-U"},
      {"a diagonal waits for a main axis",
       {{'S', 1, 100, 100}, {'M', 1, 140, 140}, {'M', 1, 141, 140}},
       "--R"},
      {"one turn per stroke, however it goes on",
       {{'S', 1, 100, 100},
        {'M', 1, 100, 50},
        {'M', 1, 250, 50},
        {'M', 1, 250, 300},
        {'E', 1, 250, 300}},
       "-U---"},
      {"a flick only the lift reports", {{'S', 1, 100, 100}, {'E', 1, 60, 100}}, "-L"},
      {"a second finger is ignored, and spoils nothing",
       {{'S', 1, 100, 100},
        {'S', 2, 300, 300},
        {'M', 2, 300, 200},
        {'E', 2, 300, 200},
        {'E', 1, 102, 100}},
       "----T"},
      {"nor is it followed once the first has lifted",
       {{'S', 1, 100, 100},
        {'S', 2, 300, 300},
        {'E', 1, 100, 100},
        {'M', 2, 300, 200},
        {'E', 2, 300, 300}},
       "--T--"},
      {"a cancelled touch gives nothing; the next is followed",
       {{'S', 1, 100, 100},
        {'C', 1, 0, 0},
        {'E', 1, 100, 100},
        {'S', 3, 100, 100},
        {'M', 3, 100, 140}},
       "----D"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.touches), c.told) << c.what;
  }
}

}  // namespace
