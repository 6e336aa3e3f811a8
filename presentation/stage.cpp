/*
 * Builds the camera, lights, floor plane and grid the game is seen with, and fits the view to the
 * window. OnResize and FieldWidthInWindow both take their angle from OverheadFovYDegrees, so the
 * field width computed for placing labels agrees with what the camera shows once OnResize has run.
 */
#include "presentation/stage.hpp"

#include <cmath>

#include "playfield/tile_field.hpp"
#include "presentation/named_colors.hpp"

namespace coilrun {

namespace {

constexpr float kOverheadFovYDegrees = 60.0f;
constexpr float kWidestFittingAspect = 16.0f / 9.0f;
constexpr float kCameraHeight = 8.0f;  // above the field's plane

}  // namespace

float OverheadFovYDegrees(float aspect) {
  // Wider windows, and anything that is no usable aspect, keep the 16:9 view as it is.
  if (!(aspect > 0.0f && aspect < kWidestFittingAspect)) return kOverheadFovYDegrees;
  // Half the view's width is this tangent times aspect and camera height, so a constant width
  // needs the tangent divided by the aspect. At 4:3 it grows from 0.577 to 0.770, about 75.2
  // degrees.
  const double halfHeight = std::tan(glm::radians(double{kOverheadFovYDegrees}) / 2.0);
  const double widened = halfHeight * double{kWidestFittingAspect} / double{aspect};
  return static_cast<float>(glm::degrees(2.0 * std::atan(widened)));
}

float FieldWidthInWindow(glm::vec2 windowSize) {
  if (!(windowSize.x > 0.0f && windowSize.y > 0.0f)) return 0.0f;
  const float aspect = windowSize.x / windowSize.y;
  const float halfViewHeight =
      kCameraHeight * std::tan(glm::radians(OverheadFovYDegrees(aspect)) / 2.0f);
  // The divisor is half the world width in view. For 1280 by 720 it is 4.62 * 1.78 = 8.21, so the
  // field spans about 1247 units.
  return windowSize.x * halfFieldWidth / (halfViewHeight * aspect);
}

platform::NodePtr MakeOverheadCamera() {
  // At aspect 1 these 60 degrees reach only 4.6 units to each side, so the whole field, 8 to each
  // side, is in view only after OnResize.
  platform::NodePtr cam =
      platform::MakePerspectiveCamera(kOverheadFovYDegrees, 1.0f, 0.3f, 1000.0f);
  platform::SetPosition(*cam, {0.0f, kCameraHeight, 0.0f});
  platform::SetRotationX(*cam, -kHalfPi);
  return cam;
}

void OnResize(platform::Shell& shell, platform::Node& cam) {
  const glm::ivec2 window = shell.WindowSize();
  const glm::ivec2 framebuffer = shell.FramebufferSize();
  if (window.x <= 0 || window.y <= 0 || framebuffer.x <= 0 || framebuffer.y <= 0) return;
  shell.GetRenderer().SetViewport(0, 0, framebuffer.x, framebuffer.y);
  const float aspect = static_cast<float>(window.x) / static_cast<float>(window.y);
  platform::SetCameraAspect(cam, aspect);
  platform::SetCameraFovY(cam, OverheadFovYDegrees(aspect));
}

platform::NodePtr MakePlayfieldMesh() {
  auto material = platform::MakeStandardMaterial(NamedColor("SeaGreen").value());
  material->specularColor = glm::vec3(0.5f);
  material->shininess = 30.0f;
  platform::NodePtr mesh =
      platform::MakeMesh(platform::MakePlaneGeometry(16.0f, 8.0f, 16, 8), std::move(material));
  mesh->name = "playfield_mesh";
  platform::RotateX(*mesh, -kHalfPi);
  // At the grid's own height the plane would compete with the lines for the same depth.
  platform::SetPositionY(*mesh, -0.05f);
  return mesh;
}

platform::NodePtr MakeStageAmbientLight() {
  return platform::MakeAmbientLight(glm::vec3(1.0f), 0.8f);
}

platform::NodePtr MakeStagePointLight() {
  platform::NodePtr light = platform::MakePointLight(glm::vec3(1.0f), 5.0f, 1.0f, 1.0f);
  platform::SetPosition(*light, {1.0f, 2.0f, 2.0f});
  return light;
}

platform::NodePtr MakeStageGrid() {
  auto material = std::make_shared<platform::Material>();
  material->kind = platform::Material::Kind::Unlit;
  material->diffuseColor = {0.15f, 0.25f, 0.15f};
  platform::NodePtr grid =
      platform::MakeMesh(platform::MakeGridGeometry(20.0f, 1.0f), std::move(material));
  grid->name = "grid";
  return grid;
}

}  // namespace coilrun
