// Growth copies the body template in its current state onto the tail's tile and gives the copy
// a material of its own, so its colour never bleeds into the template or other copies. The tail
// is held for one step, which is where the extra length appears.
#include "playfield/snake_body.hpp"

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/base/diag.hpp"
#include "presentation/models.hpp"
#include "presentation/named_colors.hpp"

namespace coilrun {
namespace {

constexpr float kPi = 3.1415927f;

constexpr DirectionStep kDirections[4] = {
    {0.0f, -1.0f, -1.0f},  // 0 up
    {1.0f, 0.0f, 0.5f},    // 1 right
    {0.0f, 1.0f, 0.0f},    // 2 down
    {-1.0f, 0.0f, -0.5f},  // 3 left
};

glm::vec3 BodyColor(std::string_view name) {
  const std::optional<glm::vec3> color = NamedColor(name);
  if (!color) platform::Fatal("Unknown body colour: " + std::string(name));
  return *color;
}

}  // namespace

const DirectionStep& DirectionTable(int64_t direction) {
  if (direction < 0 || direction > 3) {
    std::fprintf(stderr, "DirectionTable: direction %lld is not 0 to 3\n",
                 static_cast<long long>(direction));
    std::abort();
  }
  return kDirections[direction];
}

void ApplyHeading(platform::Node& model, float ry) {
  platform::SetRotationZ(model, 0.0f);
  platform::SetRotationY(model, ry * kPi);
}

BodyColors MakeBodyColors() {
  return {BodyColor("Gold"), BodyColor("GoldenRod"), BodyColor("Orange")};
}

void insertBodySegment(SnakeGrowth& growth) {
  // 1. The tail, which has not moved yet in this step.
  SnakeSegment& stail = growth.snake.back();
  // 2. The next colour in turn.
  if (++growth.bodyColorAlternate >= static_cast<int64_t>(growth.bodyColors.size())) {
    growth.bodyColorAlternate = 0;
  }
  // 3-4. A copy of the body template, standing on the tail's tile.
  platform::NodePtr newBody = platform::CopyTree(growth.snakeBody);
  platform::SetPosition(*newBody, stail.model->position);
  // 5-6. Its own material, coloured.
  CloneModelMaterial(growth.snakeBody, *newBody);
  SetModelColor(*newBody, growth.bodyColors[growth.bodyColorAlternate]);
  // 7. Into the scene.
  platform::AddChild(growth.snakeBodyContainer, newBody);
  // 8. Into the chain, in front of the tail, moving where the tail would have moved.
  growth.snake.insert(std::prev(growth.snake.end()),
                      SnakeSegment{1, std::move(newBody), stail.direction, false});
  // 9. The tail waits one step.
  stail.hold = true;
  // 10.
  platform::PrintLine("Inserted new body segment before tail");
}

}  // namespace coilrun
