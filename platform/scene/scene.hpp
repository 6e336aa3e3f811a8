// The scene graph: plain data, no OpenGL. Nodes hold transforms, visibility, children and shared
// handles to geometry, materials and textures; the renderer owns the GPU side and resolves the
// handles when it draws. Copying a node tree copies the handles, so copies draw the same geometry
// with the same materials until someone gives a copy materials of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace platform {

class Font;

// Gives every geometry and texture an identity that is never reused, so GPU caches can key on it.
uint64_t NextResourceId();

struct Texture {
  enum class Filter { Nearest, Linear, LinearMipmapLinear };
  enum class Wrap { Repeat, ClampToEdge, MirroredRepeat };

  uint64_t id = NextResourceId();
  uint64_t version = 0;  // raised whenever the pixels change; the renderer re-uploads on a change
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first
  Filter minFilter = Filter::LinearMipmapLinear;
  Filter magFilter = Filter::Linear;
  Wrap wrapS = Wrap::Repeat;
  Wrap wrapT = Wrap::Repeat;
};

struct Geometry {
  enum class Primitive { Triangles, Lines };

  uint64_t id = NextResourceId();
  Primitive primitive = Primitive::Triangles;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;  // empty for lines
  std::vector<glm::vec2> uvs;      // empty when untextured
  std::vector<uint32_t> indices;   // empty: draw the positions in order
  glm::vec3 boundsMin{0.0f};       // local bounding box, kept by ComputeBounds
  glm::vec3 boundsMax{0.0f};
};

void ComputeBounds(Geometry& geometry);

struct Material {
  enum class Kind {
    Standard,           // Phong: ambient, diffuse, specular, shininess
    MetallicRoughness,  // glTF's physically based model
    Unlit,              // flat colour, no lighting (lines)
  };

  Kind kind = Kind::Standard;
  // Standard and Unlit (Unlit uses diffuseColor)
  glm::vec3 ambientColor{1.0f};
  glm::vec3 diffuseColor{1.0f};
  glm::vec3 specularColor{0.5f};
  float shininess = 30.0f;
  // MetallicRoughness
  glm::vec4 baseColorFactor{1.0f};
  float metallicFactor = 0.0f;
  float roughnessFactor = 1.0f;
  std::shared_ptr<Texture> baseColorTexture;
  std::shared_ptr<Texture> metallicRoughnessTexture;
  std::shared_ptr<Texture> emissiveTexture;
  // Both kinds
  glm::vec3 emissiveColor{0.0f};
  float opacity = 1.0f;
  bool doubleSided = false;
  bool transparent = false;  // drawn in the blended pass after the opaque objects
  bool depthTest = true;
};

std::shared_ptr<Material> MakeStandardMaterial(glm::vec3 color);

struct Camera {
  float fovYDegrees = 60.0f;
  float aspect = 1.0f;
  float nearPlane = 0.3f;
  float farPlane = 1000.0f;
  bool projectionDirty = true;  // recompute the projection before its next use
  glm::mat4 projection{1.0f};
};

struct Light {
  glm::vec3 color{1.0f};
  float intensity = 1.0f;
  float linearDecay = 1.0f;  // point lights: attenuation 1 / (1 + d * (linear + quadratic * d))
  float quadraticDecay = 1.0f;
};

// A text label of the overlay. Its node position is the box's top-left corner in window units
// from the window's top-left corner; the box is the content with a 2-unit band above and below.
struct Label {
  const Font* font = nullptr;
  std::string text;
  float fontSize = 14.0f;   // em size in window units
  float pixelScale = 1.0f;  // framebuffer pixels per window unit, followed as the screen's changes
  float contentWidth = 0;   // window units
  float contentHeight = 0;  // window units
  float maxWidth = 0;  // window units; wider text is drawn at the largest size that fits (0: none)
  std::shared_ptr<Texture> image = std::make_shared<Texture>();  // content rasterised at pixelScale
};

enum class NodeKind { Group, Mesh, Camera, AmbientLight, PointLight, Label };

struct Node {
  std::string name;
  NodeKind kind = NodeKind::Group;
  glm::vec3 position{0.0f};
  glm::vec3 rotation{0.0f};  // Euler angles in radians, applied X, then Y, then Z
  glm::vec3 scale{1.0f};
  bool visible = true;

  Node* parent = nullptr;
  std::vector<std::shared_ptr<Node>> children;

  // Mesh: geometry with its material list (the first entry covers the whole geometry).
  std::shared_ptr<Geometry> geometry;
  std::vector<std::shared_ptr<Material>> materials;

  Camera camera;  // NodeKind::Camera
  Light light;    // NodeKind::AmbientLight, NodeKind::PointLight
  Label label;    // NodeKind::Label

  // Transform cache: set the transform through the Set* functions so that it is recomputed.
  bool localDirty = true;
  glm::mat4 local{1.0f};
  glm::mat4 world{1.0f};
};

using NodePtr = std::shared_ptr<Node>;

NodePtr MakeNode(NodeKind kind = NodeKind::Group, std::string name = {});
NodePtr MakeMesh(std::shared_ptr<Geometry> geometry, std::shared_ptr<Material> material);

void AddChild(Node& parent, NodePtr child);
void RemoveAllChildren(Node& parent);
Node* FirstChild(const Node& node);

void SetPosition(Node& node, glm::vec3 position);
void SetPositionY(Node& node, float y);
void SetRotationX(Node& node, float radians);
void SetRotationY(Node& node, float radians);
void SetRotationZ(Node& node, float radians);
void RotateX(Node& node, float radians);
void SetScale(Node& node, glm::vec3 scale);

// Deep copy of a node tree: new nodes with the same transforms and visibility, sharing geometry,
// materials and textures with the original. The copy has no parent.
NodePtr CopyTree(const Node& node);

// Recomputes the world transforms of the tree below root (root's own parent is taken as identity).
void UpdateWorldTransforms(Node& root);

// Perspective camera.
NodePtr MakePerspectiveCamera(float fovYDegrees, float aspect, float nearPlane, float farPlane);
void SetCameraAspect(Node& cam, float aspect);     // marks the projection dirty only on a change
void SetCameraFovY(Node& cam, float fovYDegrees);  // the same
const glm::mat4& CameraProjection(Node& cam);
glm::mat4 CameraView(const Node& cam);  // inverse of the camera's world transform

// Geometry makers.
std::shared_ptr<Geometry> MakePlaneGeometry(float width, float height, int widthSegments,
                                            int heightSegments);
std::shared_ptr<Geometry> MakeSphereGeometry(float radius, int widthSegments, int heightSegments);
// Lines in the XZ plane from -size/2 to size/2 at every step.
std::shared_ptr<Geometry> MakeGridGeometry(float size, float step);

NodePtr MakeAmbientLight(glm::vec3 color, float intensity);
NodePtr MakePointLight(glm::vec3 color, float intensity, float linearDecay, float quadraticDecay);

}  // namespace platform
