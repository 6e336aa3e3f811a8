// What a frame draws, as plain records: each drawable with its place in depth and the box it may
// touch on screen, and everything of it that shows in the picture, so that the next frame can
// tell what changed. No GL here: the renderer fills these records and carries out what they say.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"

namespace platform::gl {
struct GpuMesh;  // the renderer's copy of a geometry: a handle here, never opened
}  // namespace platform::gl

namespace platform::frame {

inline constexpr int kMaxPointLights = 4;  // further point lights are left out of the shading

// Pixels x0 <= x < x1, y0 <= y < y1 of the frame, rows from the bottom as OpenGL counts them.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  int64_t Area() const { return Empty() ? 0 : int64_t{x1 - x0} * int64_t{y1 - y0}; }
  bool Overlaps(const PixelRect& o) const {
    return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
  PixelRect Union(const PixelRect& o) const;
  PixelRect Within(const PixelRect& o) const;

  bool operator==(const PixelRect&) const = default;
};

// The pixels of a viewport (x, y, width, height).
PixelRect ViewportRect(glm::ivec4 viewport);
// True when the viewport covers a window of this size, and nothing more.
bool IsWholeWindow(glm::ivec4 viewport, glm::ivec2 windowSize);

// Where a drawable may have touched pixels: its box on screen, widened for multisampled edges
// and lines. Unbounded when any corner of its box lies at or behind the camera's plane.
struct ScreenBox {
  PixelRect rect;
  bool bounded = false;
};

// The camera position and the lights of a frame, as the lit programs see them.
struct SceneLights {
  glm::vec3 cameraPosition{0.0f};
  glm::vec3 ambient{0.0f};
  int pointCount = 0;
  std::array<glm::vec3, kMaxPointLights> positions{};
  std::array<glm::vec3, kMaxPointLights> colors{};
  std::array<glm::vec2, kMaxPointLights> decays{};  // (linear, quadratic)

  bool operator==(const SceneLights&) const = default;
};

// Adds a light node's colour to the ambient light or its place to the point lights.
void AddLight(SceneLights& lights, const Node& node);

// What a frame is seen through, besides its drawables: a picture drawn under another view shares
// no pixel with it.
struct FrameView {
  glm::mat4 viewProjection{1.0f};
  SceneLights lights;
  glm::ivec4 viewport{0};
  glm::vec4 clearColor{0.0f};

  bool operator==(const FrameView&) const = default;
};

// A mesh of the frame, in the order it is drawn.
struct DrawItem {
  const Node* node = nullptr;
  const gl::GpuMesh* mesh = nullptr;
  const Material* material = nullptr;
  float viewDepth = 0.0f;  // view-space z of the bounds' centre: more negative is farther
  ScreenBox box;
};

// Planes of the view frustum from a view-projection matrix; inside is where every plane's
// equation is non-negative.
struct Frustum {
  std::array<glm::vec4, 6> planes;

  explicit Frustum(const glm::mat4& viewProjection);
  bool Touches(glm::vec3 center, glm::vec3 extent) const;
};

// The frame's camera, as placing its meshes needs it.
struct MeshPlacement {
  const Frustum& frustum;
  const glm::mat4& view;
  const glm::mat4& viewProjection;
  glm::ivec4 viewport{0};
};

// Places item's node, whose geometry has these local bounds, in depth and on screen. False when
// it lies outside the view.
bool PlaceMesh(const MeshPlacement& place, glm::vec3 boundsMin, glm::vec3 boundsMax,
               DrawItem& item);

// The box a label's quad covers, in the renderer's pixels; empty when it draws nothing.
ScreenBox LabelBox(const Node& node, glm::ivec4 viewport);

struct TextureState {
  uint64_t id = 0;
  uint64_t version = 0;

  bool operator==(const TextureState&) const = default;
};

// Everything of a material that shows in the picture.
struct MaterialState {
  Material::Kind kind = Material::Kind::Standard;
  glm::vec3 ambientColor{0.0f};
  glm::vec3 diffuseColor{0.0f};
  glm::vec3 specularColor{0.0f};
  float shininess = 0.0f;
  glm::vec4 baseColorFactor{0.0f};
  float metallicFactor = 0.0f;
  float roughnessFactor = 0.0f;
  std::array<TextureState, 3> textures{};
  glm::vec3 emissiveColor{0.0f};
  float opacity = 0.0f;
  bool doubleSided = false;

  bool operator==(const MaterialState&) const = default;
};

// Everything of a drawable that shows in the picture, to tell whether it changed since the last
// frame: meshes set the first five, labels the world transform, image and scale.
struct DrawnState {
  uint64_t geometry = 0;
  glm::mat4 world{1.0f};
  MaterialState material;
  bool depthTest = true;
  bool blended = false;
  TextureState image;
  float pixelScale = 0.0f;

  bool operator==(const DrawnState&) const = default;
};

// A drawable as a frame drew it.
struct Drawn {
  const Node* node = nullptr;
  DrawnState state;
  ScreenBox box;
};

// The frame's drawables, meshes then labels, sorted by node as FindDamage expects; labelBoxes
// gets the labels' boxes in their own order.
void RecordDrawn(const std::vector<DrawItem>& opaque, const std::vector<DrawItem>& transparent,
                 const std::vector<const Node*>& labels, glm::ivec4 viewport,
                 std::vector<Drawn>& drawn, std::vector<ScreenBox>& labelBoxes);

}  // namespace platform::frame
