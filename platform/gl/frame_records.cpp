/*
 * Turns a frame's scene nodes into records that can be compared with the next frame's. PlaceMesh
 * culls a mesh and fills its depth and box, which RecordDrawn later copies beside the labels'
 * boxes, so placing comes first. Nothing is kept between calls; results go into the caller's
 * structures. An unbounded box means the drawable may touch pixels anywhere, while a bounded box
 * with an empty rectangle means it touches none.
 */
#include "platform/gl/frame_records.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <glm/gtc/matrix_access.hpp>

#include "platform/text/text.hpp"

namespace platform::frame {
namespace {

// The world-space box around a local box: its centre and half extent.
void WorldBounds(const glm::mat4& world, glm::vec3 lo, glm::vec3 hi, glm::vec3& center,
                 glm::vec3& extent) {
  const glm::vec3 c = (lo + hi) * 0.5f;
  const glm::vec3 e = (hi - lo) * 0.5f;
  center = glm::vec3(world * glm::vec4(c, 1.0f));
  // Absolute columns add up the reach of each local axis, whatever its sign. A box of half extent
  // (1, 1, 0) turned 45 degrees about z reaches 0.707 + 0.707 = 1.414 along x and y.
  extent = glm::abs(glm::vec3(world[0])) * e.x + glm::abs(glm::vec3(world[1])) * e.y +
           glm::abs(glm::vec3(world[2])) * e.z;
}

ScreenBox BoxOnScreen(const MeshPlacement& place, glm::vec3 center, glm::vec3 extent) {
  glm::vec2 lo(std::numeric_limits<float>::max());
  glm::vec2 hi(std::numeric_limits<float>::lowest());
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 side((i & 1) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f,
                         (i & 4) != 0 ? 1.0f : -1.0f);
    const glm::vec4 clip = place.viewProjection * glm::vec4(center + extent * side, 1.0f);
    // At or behind the camera's plane the division would flip or blow up the corner and the box
    // would miss pixels. The negated test also catches a NaN w.
    if (!(clip.w > 1e-6f)) return {};
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    lo = glm::min(lo, ndc);
    hi = glm::max(hi, ndc);
  }
  // Tested before the clamp, which would turn an infinity into an ordinary edge at 2.
  if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(hi.x) ||
      !std::isfinite(hi.y)) {
    return {};
  }
  // Far outside the viewport is as good as its edge, and keeps the numbers small.
  lo = glm::clamp(lo, -2.0f, 2.0f);
  hi = glm::clamp(hi, -2.0f, 2.0f);
  const glm::vec2 origin(place.viewport.x, place.viewport.y);
  const glm::vec2 size(place.viewport.z, place.viewport.w);
  // Maps -1..1 onto the viewport: with x 100 and width 800, 0.25 lands at 100 + 0.625 * 800 = 600.
  // After the clamp a box can still reach half a viewport past each edge.
  const glm::vec2 low = origin + (lo * 0.5f + 0.5f) * size;
  const glm::vec2 high = origin + (hi * 0.5f + 0.5f) * size;
  // Two pixels more on each side: lines are a pixel wide, and edges reach into their pixels.
  return {{static_cast<int>(std::floor(low.x)) - 2, static_cast<int>(std::floor(low.y)) - 2,
           static_cast<int>(std::ceil(high.x)) + 2, static_cast<int>(std::ceil(high.y)) + 2},
          true};
}

// No texture gives id 0 and version 0, so gaining or losing one shows up as a change like any
// other.
TextureState StateOf(const std::shared_ptr<Texture>& texture) {
  return texture ? TextureState{texture->id, texture->version} : TextureState{};
}

// A field left out here can change without the comparison noticing. Depth test and blending are
// recorded by RecordDrawn instead.
MaterialState StateOf(const Material& m) {
  return MaterialState{
      .kind = m.kind,
      .ambientColor = m.ambientColor,
      .diffuseColor = m.diffuseColor,
      .specularColor = m.specularColor,
      .shininess = m.shininess,
      .baseColorFactor = m.baseColorFactor,
      .metallicFactor = m.metallicFactor,
      .roughnessFactor = m.roughnessFactor,
      .textures = {StateOf(m.baseColorTexture), StateOf(m.metallicRoughnessTexture),
                   StateOf(m.emissiveTexture)},
      .emissiveColor = m.emissiveColor,
      .opacity = m.opacity,
      .doubleSided = m.doubleSided,
  };
}

}  // namespace

// Empty rectangles are not skipped: a default one joined with 10..20 gives 0..20.
PixelRect PixelRect::Union(const PixelRect& o) const {
  return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
}

// Rectangles apart give an inverted result, such as x0 = 20 and x1 = 10 for 0..10 and 20..30,
// which Empty() reports.
PixelRect PixelRect::Within(const PixelRect& o) const {
  return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
}

PixelRect ViewportRect(glm::ivec4 viewport) {
  return {viewport.x, viewport.y, viewport.x + viewport.z, viewport.y + viewport.w};
}

bool IsWholeWindow(glm::ivec4 viewport, glm::ivec2 windowSize) {
  return viewport.x == 0 && viewport.y == 0 && viewport.z == windowSize.x &&
         viewport.w == windowSize.y;
}

// Any kind but AmbientLight is taken as a point light, so pass light nodes only. Start each frame
// from a fresh SceneLights: its comparison covers unused slots too.
void AddLight(SceneLights& lights, const Node& node) {
  const glm::vec3 color = node.light.color * node.light.intensity;
  if (node.kind == NodeKind::AmbientLight) {
    lights.ambient += color;
    return;
  }
  // Ambient light is added before this limit applies; among point lights, the first ones added
  // win.
  if (lights.pointCount == kMaxPointLights) return;
  const size_t i = static_cast<size_t>(lights.pointCount++);
  lights.positions[i] = glm::vec3(node.world[3]);
  lights.colors[i] = color;
  lights.decays[i] = {node.light.linearDecay, node.light.quadraticDecay};
}

// A point is inside when -w <= x, y, z <= w in clip space, which gives w + x >= 0, w - x >= 0 and
// so on. The planes are not normalised, as Touches needs only the sign.
Frustum::Frustum(const glm::mat4& m) {
  const glm::vec4 x = glm::row(m, 0), y = glm::row(m, 1), z = glm::row(m, 2), w = glm::row(m, 3);
  planes = {w + x, w - x, w + y, w - y, w + z, w - z};
}

bool Frustum::Touches(glm::vec3 center, glm::vec3 extent) const {
  for (const glm::vec4& p : planes) {
    const glm::vec3 n(p);
    // Tests the box's farthest reach along the plane's normal. For x + 1 >= 0, a centre at -3 with
    // extent 1 gives -1 and is outside; extent 2 gives 0 and touches. A box near a frustum corner
    // may pass although it is out of view.
    if (glm::dot(n, center) + p.w + glm::dot(glm::abs(n), extent) < 0.0f) return false;
  }
  return true;
}

// item.node must be set beforehand. On false, the item's depth and box are left as they were.
bool PlaceMesh(const MeshPlacement& place, glm::vec3 boundsMin, glm::vec3 boundsMax,
               DrawItem& item) {
  glm::vec3 center, extent;
  WorldBounds(item.node->world, boundsMin, boundsMax, center, extent);
  if (!place.frustum.Touches(center, extent)) return false;
  item.viewDepth = (place.view * glm::vec4(center, 1.0f)).z;
  item.box = BoxOnScreen(place, center, extent);
  return true;
}

// The node holds the quad's top-left in window units; the content starts one band lower.
ScreenBox LabelBox(const Node& node, glm::ivec4 viewport) {
  const Label& label = node.label;
  const float s = label.pixelScale;
  // The negated comparison rejects a NaN scale along with zero and negative ones.
  if (!label.image || !(s > 0.0f) || !std::isfinite(s)) return {{}, true};
  const float left = static_cast<float>(viewport.x) + s * node.world[3].x;
  // Window units run down from the top, pixels up from the bottom. With a viewport 600 high at y
  // 0, scale 2 and y plus band 50, top is 500. The image's size is already in pixels and is not
  // scaled.
  const float top =
      static_cast<float>(viewport.y + viewport.w) - s * (node.world[3].y + kLabelBand);
  const float right = left + static_cast<float>(label.image->width);
  const float bottom = top - static_cast<float>(label.image->height);
  // The limit keeps the conversions to int below in range; a label beyond it counts as unbounded.
  if (!std::isfinite(left) || !std::isfinite(top) || std::abs(left) > 1e6f ||
      std::abs(top) > 1e6f || std::abs(right) > 1e6f || std::abs(bottom) > 1e6f) {
    return {};
  }
  return {{static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(bottom)) - 1,
           static_cast<int>(std::ceil(right)) + 1, static_cast<int>(std::ceil(top)) + 1},
          true};
}

void RecordDrawn(const std::vector<DrawItem>& opaque, const std::vector<DrawItem>& transparent,
                 const std::vector<const Node*>& labels, glm::ivec4 viewport,
                 std::vector<Drawn>& drawn, std::vector<ScreenBox>& labelBoxes) {
  drawn.clear();
  for (const std::vector<DrawItem>* items : {&opaque, &transparent}) {
    for (const DrawItem& item : *items) {
      drawn.push_back(Drawn{.node = item.node,
                            .state = {.geometry = item.node->geometry->id,
                                      .world = item.node->world,
                                      .material = StateOf(*item.material),
                                      .depthTest = item.material->depthTest,
                                      .blended = item.material->transparent,
                                      .image = {},
                                      .pixelScale = 0.0f},
                            .box = item.box});
    }
  }
  labelBoxes.clear();
  for (const Node* node : labels) {
    // Filled before the sort, so each box keeps the index of its label.
    labelBoxes.push_back(LabelBox(*node, viewport));
    drawn.push_back(Drawn{.node = node,
                          .state = {.geometry = 0,
                                    .world = node->world,
                                    .material = {},
                                    .depthTest = true,
                                    .blended = true,
                                    .image = StateOf(node->label.image),
                                    .pixelScale = node->label.pixelScale},
                          .box = labelBoxes.back()});
  }
  // std::less orders unrelated pointers consistently, which a plain < does not promise.
  std::sort(drawn.begin(), drawn.end(), [](const Drawn& a, const Drawn& b) {
    return std::less<const Node*>()(a.node, b.node);
  });
}

}  // namespace platform::frame
