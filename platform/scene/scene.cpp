/*
 * Builds and edits the node tree, makes cameras, lights and simple geometry, and keeps the cached
 * matrices current. Setters store a value and mark the node or camera dirty; the matrices follow
 * later, in UpdateWorldTransforms for nodes and in CameraProjection for cameras. CameraView reads
 * the cached world matrix, so UpdateWorldTransforms has to run between moving a camera and asking
 * for its view. Parents own their children through shared pointers, while the link back to the
 * parent is a plain pointer.
 */
#include "platform/scene/scene.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace platform {

// The counter is atomic, so threads creating resources at the same time still get different ids;
// counting starts at 1.
uint64_t NextResourceId() {
  static std::atomic<uint64_t> next{1};
  return next++;
}

// Goes by positions alone, so a vertex that no index uses still widens the box. Empty geometry
// gets a zero box, because front() needs at least one element.
void ComputeBounds(Geometry& geometry) {
  if (geometry.positions.empty()) {
    geometry.boundsMin = geometry.boundsMax = glm::vec3(0.0f);
    return;
  }
  glm::vec3 lo = geometry.positions.front();
  glm::vec3 hi = lo;
  for (const glm::vec3& p : geometry.positions) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  geometry.boundsMin = lo;
  geometry.boundsMax = hi;
}

std::shared_ptr<Material> MakeStandardMaterial(glm::vec3 color) {
  auto material = std::make_shared<Material>();
  material->kind = Material::Kind::Standard;
  material->ambientColor = color;
  material->diffuseColor = color;
  return material;
}

NodePtr MakeNode(NodeKind kind, std::string name) {
  auto node = std::make_shared<Node>();
  node->kind = kind;
  node->name = std::move(name);
  return node;
}

NodePtr MakeMesh(std::shared_ptr<Geometry> geometry, std::shared_ptr<Material> material) {
  NodePtr node = MakeNode(NodeKind::Mesh);
  node->geometry = std::move(geometry);
  node->materials.push_back(std::move(material));
  return node;
}

// The child must not be null or still sit in another parent's list, since only its parent pointer
// is replaced. Marking it dirty makes the next update recompute its world matrix under the new
// parent even if its own transform never changed.
void AddChild(Node& parent, NodePtr child) {
  child->parent = &parent;
  child->localDirty = true;
  parent.children.push_back(std::move(child));
}

void RemoveAllChildren(Node& parent) {
  // A child also held elsewhere outlives this list, so its plain parent pointer is cleared before
  // the list lets go.
  for (NodePtr& child : parent.children) child->parent = nullptr;
  parent.children.clear();
}

Node* FirstChild(const Node& node) {
  return node.children.empty() ? nullptr : node.children.front().get();
}

void SetPosition(Node& node, glm::vec3 position) {
  node.position = position;
  node.localDirty = true;
}

void SetPositionY(Node& node, float y) {
  node.position.y = y;
  node.localDirty = true;
}

void SetRotationX(Node& node, float radians) {
  node.rotation.x = radians;
  node.localDirty = true;
}

void SetRotationY(Node& node, float radians) {
  node.rotation.y = radians;
  node.localDirty = true;
}

void SetRotationZ(Node& node, float radians) {
  node.rotation.z = radians;
  node.localDirty = true;
}

void RotateX(Node& node, float radians) {
  SetRotationX(node, node.rotation.x + radians);
}

void SetScale(Node& node, glm::vec3 scale) {
  node.scale = scale;
  node.localDirty = true;
}

// The root copy starts without a parent, and AddChild links each copied child to its new parent as
// the recursion returns. A label's text and sizes are copied by value, but its image remains
// shared. The cached matrices come along too, though the dirty flag has them recomputed at the
// next update.
NodePtr CopyTree(const Node& node) {
  auto copy = std::make_shared<Node>(Node{
      .name = node.name,
      .kind = node.kind,
      .position = node.position,
      .rotation = node.rotation,
      .scale = node.scale,
      .visible = node.visible,
      .parent = nullptr,
      .children = {},
      .geometry = node.geometry,
      .materials = node.materials,
      .camera = node.camera,
      .light = node.light,
      .label = node.label,
      .localDirty = true,
      .local = node.local,
      .world = node.world,
  });
  copy->children.reserve(node.children.size());
  for (const NodePtr& child : node.children) AddChild(*copy, CopyTree(*child));
  return copy;
}

namespace {

// Each glm call multiplies on the right, giving T * Rx * Ry * Rz * S. A point is therefore scaled
// first, then turned about Z, Y and X in that order, and moved last.
glm::mat4 LocalMatrix(const Node& node) {
  // Euler order X, Y, Z: the rotation matrix is Rx * Ry * Rz.
  const glm::vec3 r = node.rotation;
  glm::mat4 m = glm::translate(glm::mat4(1.0f), node.position);
  m = glm::rotate(m, r.x, glm::vec3(1, 0, 0));
  m = glm::rotate(m, r.y, glm::vec3(0, 1, 0));
  m = glm::rotate(m, r.z, glm::vec3(0, 0, 1));
  return glm::scale(m, node.scale);
}

// A change travels downwards: once a node is dirty, everything below it gets a new world matrix,
// while clean descendants keep their local one and cost just a multiplication. The parent's world
// matrix must be final before the children are visited, so the recursion comes last.
void UpdateSubtree(Node& node, const glm::mat4& parentWorld, bool parentChanged) {
  const bool changed = parentChanged || node.localDirty;
  if (node.localDirty) {
    node.local = LocalMatrix(node);
    node.localDirty = false;
  }
  if (changed) node.world = parentWorld * node.local;
  for (const NodePtr& child : node.children) UpdateSubtree(*child, node.world, changed);
}

}  // namespace

void UpdateWorldTransforms(Node& root) {
  UpdateSubtree(root, glm::mat4(1.0f), false);
}

NodePtr MakePerspectiveCamera(float fovYDegrees, float aspect, float nearPlane, float farPlane) {
  NodePtr cam = MakeNode(NodeKind::Camera, "camera");
  // The identity matrix is a placeholder; the dirty flag has the first CameraProjection call
  // replace it.
  cam->camera = Camera{.fovYDegrees = fovYDegrees,
                       .aspect = aspect,
                       .nearPlane = nearPlane,
                       .farPlane = farPlane,
                       .projectionDirty = true,
                       .projection = glm::mat4(1.0f)};
  return cam;
}

void SetCameraAspect(Node& cam, float aspect) {
  // A NaN never compares equal, so it is stored and marks the projection too.
  if (aspect == cam.camera.aspect) return;
  cam.camera.aspect = aspect;
  cam.camera.projectionDirty = true;
}

void SetCameraFovY(Node& cam, float fovYDegrees) {
  if (fovYDegrees == cam.camera.fovYDegrees) return;
  cam.camera.fovYDegrees = fovYDegrees;
  cam.camera.projectionDirty = true;
}

// Returns a reference into the node, so it lasts no longer than the node and its contents change
// when a later call recomputes them. Code that writes nearPlane or farPlane directly must set
// projectionDirty itself.
const glm::mat4& CameraProjection(Node& cam) {
  Camera& c = cam.camera;
  if (c.projectionDirty) {
    // Half the height of the view at the near plane: 60 degrees and a near plane of 0.3 give 0.3 *
    // tan(30°), about 0.173, and an aspect of 2 makes right about 0.346.
    const float top = c.nearPlane * std::tan(glm::radians(c.fovYDegrees) * 0.5f);
    const float right = top * c.aspect;
    c.projection = glm::frustum(-right, right, -top, top, c.nearPlane, c.farPlane);
    c.projectionDirty = false;
  }
  return c.projection;
}

glm::mat4 CameraView(const Node& cam) {
  return glm::inverse(cam.world);
}

// Both segment counts must be at least 1, as they are divisors. Vertices are shared between
// neighbouring cells, giving (widthSegments + 1) * (heightSegments + 1) of them, centred on the
// origin.
std::shared_ptr<Geometry> MakePlaneGeometry(float width, float height, int widthSegments,
                                            int heightSegments) {
  auto g = std::make_shared<Geometry>();
  const int cols = widthSegments + 1;
  for (int iy = 0; iy <= heightSegments; ++iy) {
    const float v = static_cast<float>(iy) / static_cast<float>(heightSegments);
    for (int ix = 0; ix <= widthSegments; ++ix) {
      const float u = static_cast<float>(ix) / static_cast<float>(widthSegments);
      g->positions.emplace_back(u * width - width * 0.5f, height * 0.5f - v * height, 0.0f);
      g->normals.emplace_back(0.0f, 0.0f, 1.0f);
      g->uvs.emplace_back(u, 1.0f - v);
    }
  }
  for (int iy = 0; iy < heightSegments; ++iy) {
    for (int ix = 0; ix < widthSegments; ++ix) {
      // With 2 by 1 segments, cols is 3 and the second cell has a = 1 and b = 4, which gives the
      // triangles 1, 4, 2 and 4, 5, 2.
      const uint32_t a = static_cast<uint32_t>(iy * cols + ix);
      const uint32_t b = a + static_cast<uint32_t>(cols);
      // Counter-clockwise seen from +Z (rows run downwards in Y).
      g->indices.insert(g->indices.end(), {a, b, a + 1, b, b + 1, a + 1});
    }
  }
  ComputeBounds(*g);
  return g;
}

// Rows run from the +Y pole down to the -Y pole. Each row repeats its first point at the end, so
// that the seam can carry both u = 0 and u = 1. Segment counts must not be 0 here either.
std::shared_ptr<Geometry> MakeSphereGeometry(float radius, int widthSegments, int heightSegments) {
  auto g = std::make_shared<Geometry>();
  const float pi = glm::pi<float>();
  for (int iy = 0; iy <= heightSegments; ++iy) {
    const float v = static_cast<float>(iy) / static_cast<float>(heightSegments);
    for (int ix = 0; ix <= widthSegments; ++ix) {
      const float u = static_cast<float>(ix) / static_cast<float>(widthSegments);
      // This direction has length 1, so it serves as the normal and, scaled by radius, as the
      // position.
      const glm::vec3 n(-std::cos(u * 2 * pi) * std::sin(v * pi), std::cos(v * pi),
                        std::sin(u * 2 * pi) * std::sin(v * pi));
      g->positions.push_back(n * radius);
      g->normals.push_back(n);
      g->uvs.emplace_back(u, 1.0f - v);
    }
  }
  const uint32_t cols = static_cast<uint32_t>(widthSegments + 1);
  for (int iy = 0; iy < heightSegments; ++iy) {
    for (int ix = 0; ix < widthSegments; ++ix) {
      // Corners of the cell: a is upper right, b upper left, c lower left and d lower right.
      const uint32_t a = static_cast<uint32_t>(iy) * cols + static_cast<uint32_t>(ix) + 1;
      const uint32_t b = a - 1;
      const uint32_t c = b + cols;
      const uint32_t d = a + cols;
      // At a pole one edge of the cell shrinks to a point, so the triangle on that edge would have
      // no area and is left out. With 8 by 6 segments that leaves 80 triangles of 96.
      if (iy != 0) g->indices.insert(g->indices.end(), {a, b, d});
      if (iy != heightSegments - 1) g->indices.insert(g->indices.end(), {b, c, d});
    }
  }
  ComputeBounds(*g);
  return g;
}

std::shared_ptr<Geometry> MakeGridGeometry(float size, float step) {
  auto g = std::make_shared<Geometry>();
  g->primitive = Geometry::Primitive::Lines;
  const float half = size * 0.5f;
  // Rounding rather than truncating keeps the last line when the float quotient lands just under a
  // whole number. step must not be 0, and has to divide size for the last line to fall on the
  // edge.
  const int lines = static_cast<int>(std::lround(size / step));
  for (int k = 0; k <= lines; ++k) {
    const float i = -half + static_cast<float>(k) * step;
    // Each pass adds one line along X and one along Z as pairs of points, drawn without indices.
    // Size 10 and step 1 make 11 passes and 44 points.
    g->positions.insert(g->positions.end(), {{-half, 0.0f, i}, {half, 0.0f, i}});
    g->positions.insert(g->positions.end(), {{i, 0.0f, -half}, {i, 0.0f, half}});
  }
  ComputeBounds(*g);
  return g;
}

NodePtr MakeAmbientLight(glm::vec3 color, float intensity) {
  NodePtr node = MakeNode(NodeKind::AmbientLight, "ambient light");
  node->light.color = color;
  node->light.intensity = intensity;
  return node;
}

NodePtr MakePointLight(glm::vec3 color, float intensity, float linearDecay, float quadraticDecay) {
  NodePtr node = MakeNode(NodeKind::PointLight, "point light");
  node->light = Light{.color = color,
                      .intensity = intensity,
                      .linearDecay = linearDecay,
                      .quadraticDecay = quadraticDecay};
  return node;
}

}  // namespace platform
