/*
 * Checks how the snake's body is built and turned. The first tests take the pieces alone: the step
 * and heading for a direction code, turning a model to a heading, and the three body colours. The
 * later ones grow a real snake through insertBodySegment on a fresh PlayfieldRig, then read back
 * the segment list, the container's children and the printed lines, which must agree with one
 * another.
 */
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "presentation/models.hpp"
#include "tests/playfield_rig.hpp"

namespace coilrun {
namespace {

using testing_rig::ModelColor;
using testing_rig::PlayfieldRig;

TEST(SnakeBody, DirectionTableStepsAndHeadings) {
  const struct {
    int64_t direction;
    DirectionStep expected;
  } cases[] = {
      {0, {0.0f, -1.0f, -1.0f}},
      {1, {1.0f, 0.0f, 0.5f}},
      {2, {0.0f, 1.0f, 0.0f}},
      {3, {-1.0f, 0.0f, -0.5f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.direction);
    const DirectionStep& got = DirectionTable(c.direction);
    EXPECT_EQ(got.sx, c.expected.sx);
    EXPECT_EQ(got.sy, c.expected.sy);
    EXPECT_EQ(got.ry, c.expected.ry);
    // Adding 2 modulo 4 gives the opposite code, for example 3 gives 5 % 4 = 1. The two steps must
    // cancel, so a snake moving one way and then the other ends on the same tile.
    const DirectionStep& opposite = DirectionTable((c.direction + 2) % 4);
    EXPECT_EQ(got.sx + opposite.sx, 0.0f);
    EXPECT_EQ(got.sy + opposite.sy, 0.0f);
  }
}

TEST(SnakeBody, HeadingZeroesZSetsYAndKeepsX) {
  platform::Node model;
  model.rotation = {0.3f, 2.0f, 1.0f};
  model.localDirty = false;
  ApplyHeading(model, DirectionTable(3).ry);
  // Heading values are in half turns: -0.5 becomes -0.5 * pi radians around Y. The old x of 0.3
  // must survive while the old z of 1.0 is cleared.
  EXPECT_EQ(model.rotation, glm::vec3(0.3f, -0.5f * 3.1415927f, 0.0f));
  EXPECT_TRUE(model.localDirty);
}

TEST(SnakeBody, BodyColoursAreGoldGoldenrodOrange) {
  const BodyColors colors = MakeBodyColors();
  const glm::vec3 expected[] = {
      {1.0f, 0.843f, 0.0f}, {0.855f, 0.647f, 0.125f}, {1.0f, 0.647f, 0.0f}};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(colors[i][c], expected[i][c], 1e-6f);
  }
}

TEST(SnakeBody, GrowingInsertsCopiesBeforeTheTailInTurnOfColour) {
  PlayfieldRig rig;
  platform::SetPosition(*rig.tail, {-1.5f, 1.0f, 0.5f});
  rig.snake.back().direction = 2;
  // A mark on the template only. Finding it on the copies shows that their x rotation comes from
  // the template, while position and direction come from the tail.
  platform::SetRotationX(*rig.body, 0.25f);

  for (int i = 0; i < 4; ++i) insertBodySegment(rig.growth);

  ASSERT_EQ(rig.snake.size(), 7u);
  ASSERT_EQ(rig.container->children.size(), 4u);
  std::string lines;
  for (int i = 0; i < 4; ++i) lines += "Inserted new body segment before tail\n";
  EXPECT_EQ(rig.printed.str(), lines);
  const BodyColors& colors = rig.colors;
  // From the head: the template, then the copies in the order they were made.
  const glm::vec3 expectedColors[] = {colors[0], colors[1], colors[2], colors[0], colors[1]};
  auto it = std::next(rig.snake.begin());
  for (int i = 0; i < 5; ++i, ++it) {
    SCOPED_TRACE(i);
    EXPECT_EQ(it->segType, 1);
    EXPECT_EQ(ModelColor(*it->model), expectedColors[i]);
    EXPECT_FALSE(it->hold);
    // Index 0 is the template itself, which is not a child of the container, so copy i is child i
    // - 1.
    if (i == 0) continue;
    EXPECT_EQ(it->model, rig.container->children[i - 1]);
    EXPECT_EQ(it->model->position, glm::vec3(-1.5f, 1.0f, 0.5f));
    EXPECT_EQ(it->model->rotation.x, 0.25f);
    EXPECT_EQ(it->direction, 2);
  }
  EXPECT_EQ(it->model, rig.tail);
  EXPECT_TRUE(it->hold);
  // Four insertions use colours 1, 2, 0, 1, so the index ends at 1, the colour used last.
  EXPECT_EQ(rig.colorAlternate, 1);
}

TEST(SnakeBody, TintingACopyChangesNeitherTheTemplateNorOtherCopies) {
  PlayfieldRig rig;
  insertBodySegment(rig.growth);
  insertBodySegment(rig.growth);
  platform::Node& first = *rig.container->children[0];
  platform::Node& second = *rig.container->children[1];

  SetModelColor(first, {0.0f, 0.0f, 1.0f});

  EXPECT_EQ(ModelColor(first), glm::vec3(0.0f, 0.0f, 1.0f));
  EXPECT_EQ(ModelColor(second), rig.colors[2]);
  EXPECT_EQ(ModelColor(*rig.body), rig.colors[0]);
}

}  // namespace
}  // namespace coilrun
