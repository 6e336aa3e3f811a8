/*
 * Checks two rules of the scene graph: copying a subtree makes new nodes that share geometry and
 * materials, and moving a parent carries its children along once world transforms are updated.
 */
#include <gtest/gtest.h>

#include "platform/scene/scene.hpp"

namespace {

TEST(SceneGraph, CopyTreeSharesGeometryAndMaterialsButNotNodes) {
  auto root = platform::MakeNode(platform::NodeKind::Group, "root");
  auto mesh = platform::MakeMesh(platform::MakeSphereGeometry(1, 4, 4),
                                 platform::MakeStandardMaterial({1, 0, 0}));
  platform::AddChild(*root, mesh);
  platform::SetPosition(*root, {1, 2, 3});

  auto copy = platform::CopyTree(*root);
  ASSERT_EQ(copy->children.size(), 1u);
  EXPECT_NE(copy->children[0].get(), mesh.get());
  EXPECT_EQ(copy->children[0]->parent, copy.get());
  EXPECT_EQ(copy->children[0]->geometry, mesh->geometry);
  // The pointers are equal, so a colour written into this material shows on both copy and
  // original.
  EXPECT_EQ(copy->children[0]->materials[0], mesh->materials[0]);
  EXPECT_EQ(copy->position, glm::vec3(1, 2, 3));
  EXPECT_EQ(copy->parent, nullptr);
}

TEST(SceneGraph, WorldTransformsFollowDirtyParents) {
  auto root = platform::MakeNode();
  auto child = platform::MakeNode();
  platform::AddChild(*root, child);
  platform::SetPosition(*child, {1, 0, 0});
  platform::UpdateWorldTransforms(*root);
  // Column 3 of a glm matrix holds the translation.
  EXPECT_FLOAT_EQ(child->world[3].x, 1.0f);

  platform::SetPosition(*root, {0, 5, 0});
  platform::UpdateWorldTransforms(*root);
  // Only the root moved: the child's local (1, 0, 0) under (0, 5, 0) gives (1, 5, 0).
  EXPECT_FLOAT_EQ(child->world[3].x, 1.0f);
  EXPECT_FLOAT_EQ(child->world[3].y, 5.0f);
}

}  // namespace
