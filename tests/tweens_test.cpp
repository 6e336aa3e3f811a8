/*
 * Drives position glides with chosen time steps and checks where the nodes stand and what is left
 * in the shared positionTweens list. An update first places a node by the time its glide has
 * already run, then advances that time, so the first update leaves the node at its start. A glide
 * is finished and removed by the update that finds its time used up.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "playfield/movement_tweens.hpp"

namespace coilrun {
namespace {

class Tweens : public testing::Test {
 protected:
  // The list is global and holds plain node pointers. Emptying it on both sides of a test keeps
  // out glides whose nodes were locals of an earlier test.
  void SetUp() override { DropAllTweens(); }
  void TearDown() override { DropAllTweens(); }

  // The glide goes one unit along x with its timer at zero. It keeps the node's address, so the
  // node must live until the glide ends or is dropped.
  PositionTween Glide(platform::Node& node, float time) {
    return {{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}, &node, time, 0.0f};
  }
};

TEST_F(Tweens, ClampAndCubicOut) {
  const glm::vec3 start{1.0f, 2.0f, -4.0f};
  const glm::vec3 end{3.0f, 2.0f, 0.0f};
  const struct {
    float progress;
    glm::vec3 expected;
  } cases[] = {
      {-0.5f, start}, {0.0f, start}, {0.5f, start + 0.875f * (end - start)},
      {1.0f, end},    {1.5f, end},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.progress);
    const glm::vec3 got = CubicOutTweenV3(start, end, c.progress);
    EXPECT_FLOAT_EQ(got.x, c.expected.x);
    EXPECT_FLOAT_EQ(got.y, c.expected.y);
    EXPECT_FLOAT_EQ(got.z, c.expected.z);
  }
  EXPECT_EQ(Clamp(-3.0f), 0.0f);
  EXPECT_EQ(Clamp(0.25f), 0.25f);
  EXPECT_EQ(Clamp(7.0f), 1.0f);
}

TEST_F(Tweens, UpdatingAnEmptyListDoesNothing) {
  UpdateTweens(0.016f);
  EXPECT_TRUE(positionTweens.empty());
}

TEST_F(Tweens, RemovingAFinishedGlideMidWalkKeepsTheOthersInOrder) {
  platform::Node a, b, c, d;
  AppendPositionTween(Glide(a, 1.0f));
  PositionTween done = Glide(b, 0.5f);
  // The timer already equals the duration, so the next update finishes this glide while others
  // stand on both sides of it. Removing it must not make the walk skip c.
  done.timer = 0.5f;
  AppendPositionTween(done);
  AppendPositionTween(Glide(c, 1.0f));
  AppendPositionTween(Glide(d, 1.0f));

  UpdateTweens(0.25f);

  EXPECT_EQ(b.position, glm::vec3(1.0f, 0.5f, 0.0f));
  ASSERT_EQ(positionTweens.size(), 3u);
  const platform::Node* order[] = {&a, &c, &d};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(positionTweens[i].node, order[i]);
    EXPECT_EQ(positionTweens[i].timer, 0.25f);  // advanced exactly once
    EXPECT_EQ(order[i]->position, glm::vec3(0.0f, 0.5f, 0.0f));
    EXPECT_TRUE(order[i]->localDirty);
  }
}

TEST_F(Tweens, AtSixtyFramesPerSecondAGlideOf064LastsFortyUpdates) {
  platform::Node node;
  AppendPositionTween(Glide(node, 0.64f));
  const float dt = 1.0f / 60.0f;

  // Update n places the node at time (n - 1) / 60. Update 39 uses 0.633, still short of 0.64;
  // update 40 uses 0.65 and finishes.
  UpdateTweens(dt);
  EXPECT_EQ(node.position, glm::vec3(0.0f, 0.5f, 0.0f));
  float previousX = 0.0f;
  for (int update = 2; update <= 39; ++update) {
    UpdateTweens(dt);
    SCOPED_TRACE(update);
    EXPECT_GT(node.position.x, previousX);
    EXPECT_LT(node.position.x, 1.0f);
    ASSERT_EQ(positionTweens.size(), 1u);
    previousX = node.position.x;
  }
  UpdateTweens(dt);
  EXPECT_EQ(node.position, glm::vec3(1.0f, 0.5f, 0.0f));
  EXPECT_TRUE(positionTweens.empty());
}

TEST_F(Tweens, FinishingPutsNodesOnTheirEndsDroppingLeavesThemWhereTheyAre) {
  platform::Node a, b;
  AppendPositionTween(Glide(a, 1.0f));
  UpdateTweens(0.5f);
  // A zero step places the node at the 0.5 reached before, without moving time on.
  UpdateTweens(0.0f);
  const glm::vec3 midway = a.position;
  DropAllTweens();
  EXPECT_EQ(a.position, midway);

  AppendPositionTween(Glide(b, 1.0f));
  FinishAllTweens();
  EXPECT_EQ(b.position, glm::vec3(1.0f, 0.5f, 0.0f));
  EXPECT_TRUE(positionTweens.empty());
}

TEST_F(Tweens, AFullSnakesGlidesFitTheReservedList) {
  // An unchanged address at the end shows that the list never reallocated.
  const PositionTween* storage = positionTweens.data();
  platform::Node nodes[128];
  for (int round = 0; round < 3; ++round) {
    for (platform::Node& node : nodes) AppendPositionTween(Glide(node, 0.1f));
    // The updates see times 0, 0.05 and 0.1, so the third empties the list before the next round
    // adds its 128.
    for (int frame = 0; frame < 3; ++frame) UpdateTweens(0.05f);
  }
  EXPECT_EQ(positionTweens.data(), storage);
  EXPECT_TRUE(positionTweens.empty());
}

}  // namespace
}  // namespace coilrun
