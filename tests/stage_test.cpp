/*
 * Checks the scene's fixed parts: the overhead camera, the playfield plane and the grid. The
 * camera tests send window sizes through a headless shell to OnResize, then look at the viewport,
 * the aspect and the pixels where known world points land. The plane and grid tests need no window
 * and read the geometry and material directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/shell/headless_shell.hpp"
#include "presentation/stage.hpp"

namespace {

// Window pixel (from the top-left) where a world point lands through the camera.
glm::vec2 ProjectToPixel(platform::Node& cam, glm::vec3 world, glm::vec2 viewport) {
  // Clip space divided by w gives coordinates from -1 to 1 with y pointing up. Pixel rows count
  // downwards, hence 1 - y: the world origin gives (0, 0) and so pixel (640, 360) in a 1280 x 720
  // window.
  const glm::vec4 clip =
      platform::CameraProjection(cam) * platform::CameraView(cam) * glm::vec4(world, 1.0f);
  const glm::vec2 ndc = glm::vec2(clip) / clip.w;
  return {(ndc.x + 1.0f) * 0.5f * viewport.x, (1.0f - ndc.y) * 0.5f * viewport.y};
}

struct StageFixture : ::testing::Test {
  platform::HeadlessShell shell{1280, 720};
  platform::NodePtr scene = platform::MakeNode();
  platform::NodePtr cam = coilrun::MakeOverheadCamera();

  void SetUp() override {
    // The camera hangs under the scene so that the UpdateWorldTransforms call below also reaches
    // it. OnResize is called once by hand so each test starts with the viewport and aspect of the
    // 1280 x 720 window.
    platform::AddChild(*scene, cam);
    shell.SubscribeResize([this] { coilrun::OnResize(shell, *cam); });
    coilrun::OnResize(shell, *cam);
    platform::UpdateWorldTransforms(*scene);
  }
  glm::ivec4 Viewport() { return shell.Renderer3D().Viewport(); }
};

TEST_F(StageFixture, FieldCornersLandWhereTheOverheadViewPutsThem) {
  // Visible ground at 1280 x 720: x within +-8.2112, z within +-4.6188; -Z is the screen's top.
  struct Case {
    glm::vec3 world;
    glm::vec2 pixel;
  };
  // The margins follow from the visible half-extents: at x = -8 it is (1 - 8 / 8.2112) * 640 =
  // 16.46 pixels, and at z = -4 it is (1 - 4 / 4.6188) * 360 = 48.23 pixels.
  const Case cases[] = {
      {{0, 0, 0}, {640.0f, 360.0f}},           {{-8, 0, -4}, {16.462f, 48.231f}},
      {{8, 0, -4}, {1263.538f, 48.231f}},      {{-8, 0, 4}, {16.462f, 671.769f}},
      {{8, 0, 4}, {1263.538f, 671.769f}},      {{8.2112f, 0, 4.6188f}, {1280.0f, 720.0f}},
      {{-8.2112f, 0, -4.6188f}, {0.0f, 0.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.world.x << ", " << c.world.z);
    const glm::vec2 pixel = ProjectToPixel(*cam, c.world, {1280, 720});
    EXPECT_NEAR(pixel.x, c.pixel.x, 0.01f);
    EXPECT_NEAR(pixel.y, c.pixel.y, 0.01f);
  }
}

TEST_F(StageFixture, ResizeSetsViewportFromFramebufferAndAspectFromWindow) {
  EXPECT_EQ(Viewport(), glm::ivec4(0, 0, 1280, 720));
  EXPECT_FLOAT_EQ(cam->camera.aspect, 1.7777778f);
  // Building the projection clears its dirty flag. Without this call the first row below, which
  // expects a clean flag after a resize of the same aspect, would still see the flag from SetUp.
  platform::CameraProjection(*cam);

  struct Step {
    int width, height;
    float framebufferScale;
    glm::ivec4 viewport;
    float aspect;
    bool projectionDirty;
  };
  // The rows run in order on one shell and build on each other: the two minimised sizes must leave
  // the 720 x 720 viewport and aspect 1 of the row before them. At scale 2 the viewport doubles to
  // 2560 x 1440, while the aspect is still 1280 / 720.
  const Step steps[] = {
      {640, 360, 1.0f, {0, 0, 640, 360}, 1.7777778f, false},  // same aspect: projection kept
      {720, 720, 1.0f, {0, 0, 720, 720}, 1.0f, true},         // new aspect
      {800, 0, 1.0f, {0, 0, 720, 720}, 1.0f, false},          // minimised: nothing changes
      {0, 600, 1.0f, {0, 0, 720, 720}, 1.0f, false},
      {1280, 720, 2.0f, {0, 0, 2560, 1440}, 1.7777778f, true},  // scaled display
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height << " @" << s.framebufferScale);
    shell.Resize(s.width, s.height, s.framebufferScale);
    EXPECT_EQ(Viewport(), s.viewport);
    EXPECT_FLOAT_EQ(cam->camera.aspect, s.aspect);
    EXPECT_EQ(cam->camera.projectionDirty, s.projectionDirty);
    // Also clears the dirty flag for the next row, so it must stay after the check above. A zero
    // width or height let through to the aspect could show up here as a value that is not finite.
    EXPECT_TRUE(std::isfinite(platform::CameraProjection(*cam)[0][0]));
  }
}

// At 16:9 and wider the view is exactly today's; narrower, the field's four corners stay inside
// the picture with the margin they have at 16:9 (16.462 of 1280 pixels on each side).
TEST_F(StageFixture, TheWholeFieldStaysInViewAtAnyWindowShape) {
  constexpr float kSideMargin = 16.462f / 1280.0f;
  struct Case {
    int width, height;
    bool widened;
  };
  // The limit is 16:9 itself: 1279 x 720 has an aspect of about 1.7764, just under 1.7778, and
  // must already widen the field of view from 60 degrees.
  const Case cases[] = {
      {1280, 720, false}, {1920, 1080, false}, {2560, 720, false}, {1279, 720, true},
      {1000, 720, true},  {600, 600, true},    {720, 1280, true},  {390, 844, true},
      {844, 390, false},  {1, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    shell.Resize(c.width, c.height, 1.0f);
    const glm::vec2 size(c.width, c.height);
    EXPECT_EQ(cam->camera.fovYDegrees != 60.0f, c.widened);
    for (const glm::vec3 corner :
         {glm::vec3(-8, 0, -4), glm::vec3(8, 0, -4), glm::vec3(-8, 0, 4), glm::vec3(8, 0, 4)}) {
      const glm::vec2 share = ProjectToPixel(*cam, corner, size) / size;
      // The smaller of share and 1 - share is the distance to the nearer edge as a part of the
      // window, so one check serves left and right corners. A negative value would mean the corner
      // is outside the picture.
      EXPECT_GE(std::min(share.x, 1.0f - share.x), kSideMargin - 1e-4f) << corner.x;
      EXPECT_GT(std::min(share.y, 1.0f - share.y), 0.0f) << corner.z;
      // Widened just enough: the field spans the width exactly as at 16:9.
      if (c.widened) {
        EXPECT_NEAR(std::min(share.x, 1.0f - share.x), kSideMargin, 1e-4f);
      }
    }
  }
  // An aspect of zero or NaN must fall back to the normal 60 degrees.
  EXPECT_EQ(coilrun::OverheadFovYDegrees(0.0f), 60.0f);
  EXPECT_EQ(coilrun::OverheadFovYDegrees(std::nanf("")), 60.0f);
}

TEST(Stage, PlayfieldPlaneLiesFaceUpExactlyUnderTheTileField) {
  platform::NodePtr mesh = coilrun::MakePlayfieldMesh();
  platform::UpdateWorldTransforms(*mesh);
  // The plane is turned to lie flat, which can swap which corner is the lower one along an axis.
  // The checks therefore take the minimum and maximum after the transform.
  const glm::vec3 lo = mesh->world * glm::vec4(mesh->geometry->boundsMin, 1.0f);
  const glm::vec3 hi = mesh->world * glm::vec4(mesh->geometry->boundsMax, 1.0f);
  EXPECT_NEAR(std::min(lo.x, hi.x), -8.0f, 1e-5f);
  EXPECT_NEAR(std::max(lo.x, hi.x), 8.0f, 1e-5f);
  EXPECT_NEAR(std::min(lo.z, hi.z), -4.0f, 1e-5f);
  EXPECT_NEAR(std::max(lo.z, hi.z), 4.0f, 1e-5f);
  EXPECT_NEAR(lo.y, -0.05f, 1e-5f);
  EXPECT_NEAR(hi.y, -0.05f, 1e-5f);
  // Its front side, the one lit and not culled, faces the camera above.
  const glm::vec3 normal = mesh->world * glm::vec4(mesh->geometry->normals.front(), 0.0f);
  EXPECT_NEAR(normal.y, 1.0f, 1e-5f);
  // 17 by 9 vertices bound 16 by 8 squares, one for each unit of the 16 x 8 field.
  EXPECT_EQ(mesh->geometry->positions.size(), 17u * 9u);

  const platform::Material& material = *mesh->materials.front();
  EXPECT_EQ(material.kind, platform::Material::Kind::Standard);
  EXPECT_EQ(material.diffuseColor, glm::vec3(0.180f, 0.545f, 0.341f));
  EXPECT_EQ(material.ambientColor, glm::vec3(0.180f, 0.545f, 0.341f));
  EXPECT_EQ(material.specularColor, glm::vec3(0.5f));
  EXPECT_EQ(material.shininess, 30.0f);
}

TEST(Stage, GridIsFortyTwoUnlitLinesOnTheTileBorders) {
  platform::NodePtr grid = coilrun::MakeStageGrid();
  const platform::Geometry& geometry = *grid->geometry;
  EXPECT_EQ(geometry.primitive, platform::Geometry::Primitive::Lines);
  // Two end points for each of the 42 lines. That makes 21 lines each way, one at every whole
  // number from -10 to 10.
  EXPECT_EQ(geometry.positions.size(), 84u);
  for (const glm::vec3& p : geometry.positions) {
    // Whole-number coordinates put the lines on tile borders, and y = 0 keeps them above the plane
    // at -0.05.
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.x, std::round(p.x));
    EXPECT_EQ(p.z, std::round(p.z));
  }
  EXPECT_EQ(geometry.boundsMin, glm::vec3(-10, 0, -10));
  EXPECT_EQ(geometry.boundsMax, glm::vec3(10, 0, 10));
  EXPECT_EQ(grid->materials.front()->kind, platform::Material::Kind::Unlit);
  EXPECT_EQ(grid->materials.front()->diffuseColor, glm::vec3(0.15f, 0.25f, 0.15f));
}

}  // namespace
