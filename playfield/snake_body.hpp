// The snake: an ordered chain of segments, head first, tail last, each tying a model in the scene
// to the direction it moves at its next step. Growth inserts a copy of the body model in front of
// the tail and holds the tail for one step.
#pragma once

#include <array>
#include <cstdint>
#include <list>

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"

namespace coilrun {

struct SnakeSegment {
  int64_t segType = 0;  // 0 head, 1 body, 2 tail; recorded, never branched on
  platform::NodePtr model;
  int64_t direction = 1;  // 0 up (-Z), 1 right (+X), 2 down (+Z), 3 left (-X)
  bool hold = false;      // the next movement pass leaves this segment in place once
};

// A list keeps every segment at a stable address while growth inserts before the tail.
using SnakeList = std::list<SnakeSegment>;

struct DirectionStep {
  float sx;  // one-tile step in world X
  float sy;  // one-tile step in world Z
  float ry;  // heading: rotation about Y is ry * pi
};

// Total over 0..3; opposite directions differ by 2.
const DirectionStep& DirectionTable(int64_t direction);
// Rotation about Z := 0, then about Y := ry * pi; X is left alone.
void ApplyHeading(platform::Node& model, float ry);

using BodyColors = std::array<glm::vec3, 3>;
BodyColors MakeBodyColors();  // gold, goldenrod, orange

// What growth works on; all of it made once at start-up.
struct SnakeGrowth {
  SnakeList& snake;
  platform::Node& snakeBody;           // the template copied by growth
  platform::Node& snakeBodyContainer;  // holds the copies
  const BodyColors& bodyColors;
  int64_t& bodyColorAlternate;  // index of the colour given last
};

// Inserts a new body segment before the tail and holds the tail; prints
// "Inserted new body segment before tail".
void insertBodySegment(SnakeGrowth& growth);

}  // namespace coilrun
