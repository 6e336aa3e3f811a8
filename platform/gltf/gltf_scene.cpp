// Building: one scene of a parsed document into our node tree. Every index, accessor range and
// index value is checked as it is used; only what the scene reaches is read, so a file may carry
// broken objects it never uses. Geometry, materials and textures are shared where the file
// shares them, so tinting a material shows on every mesh that uses it.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/gltf/gltf_document.hpp"

namespace platform {
namespace {

// Limits the recursion in BuildNode. A scene's root nodes count as level 1, so a chain of 64 nodes
// builds and the 65th fails.
constexpr int kMaxNodeDepth = 64;
constexpr size_t kMaxElements = size_t(1) << 22;  // vertices and indices one scene may read

// BuildGltfScene catches just this type, so a refusal of the file has to go through Fail to become
// an error text.
struct BuildFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The noreturn mark lets callers go on as if the test held, and lets a switch end in Fail without
// a break.
[[noreturn]] void Fail(const std::string& message) {
  throw BuildFailure(message);
}

// The checked lookup for indices that come from the file. It returns a reference into the model,
// so the model must stay unchanged while a build runs. Index 7 in a list of 5 accessors fails with
// "accessor 7 does not exist".
template <typename T>
const T& At(const std::vector<T>& items, int index, const std::string& what) {
  if (index < 0 || size_t(index) >= items.size())
    Fail(what + " " + std::to_string(index) + " does not exist");
  return items[size_t(index)];
}

// Numbers the file gives as doubles must survive the trip to float.
bool FitsFloat(double v) {
  // A double such as 1e300 is finite but beyond float's range, and converting it would be
  // undefined behaviour.
  return std::isfinite(v) && std::abs(v) <= double(FLT_MAX);
}

// An empty list passes, which is how a property missing from the file gets through.
bool AllFitFloat(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), FitsFloat);
}

// --- transforms ----------------------------------------------------------------------------

// Euler angles (X, then Y, then Z: R = Rx * Ry * Rz, as our nodes apply them) of rotation r.
glm::vec3 EulerXYZ(const glm::mat3& r) {
  // glm is column-major: r[column][row].
  const float sinY = glm::clamp(r[2][0], -1.0f, 1.0f);
  // In Rx * Ry * Rz the entry at column 2, row 0 is sin Y. Rounding can leave it just above 1,
  // where asin would give NaN, hence the clamp.
  const float y = std::asin(sinY);
  // Both atan2 calls divide out a common factor cos Y, which fades to nothing as Y nears 90
  // degrees. Past this limit just the sum or difference of X and Z is known: X 30, Y 90, Z 20
  // degrees comes back as X 50, Y 90, Z 0.
  if (std::abs(sinY) < 0.9999999f) {
    return {std::atan2(-r[2][1], r[2][2]), y, std::atan2(-r[1][0], r[0][0])};
  }
  // Gimbal lock: X and Z turn about the same axis; put it all on X.
  return {std::atan2(r[1][2], r[1][1]), y, 0.0f};
}

// Splits m into translation, rotation and scale; false when m has shear or projection.
bool DecomposeTrs(const glm::mat4& m, glm::vec3& translation, glm::mat3& rotation,
                  glm::vec3& scale) {
  translation = glm::vec3(m[3]);
  glm::vec3 axes[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
  // Each of the first three columns is a rotated unit axis times its scale, so its length is the
  // scale without its sign.
  for (int i = 0; i < 3; ++i) scale[i] = glm::length(axes[i]);
  // A negative determinant means a mirror, but not along which axis, so X takes the sign and the
  // rotation makes up the difference. A scale of (1, -2, 1) comes back as (-1, 2, 1) with a half
  // turn about Z, which is the same matrix.
  if (glm::determinant(glm::mat3(m)) < 0.0f) scale.x = -scale.x;
  const float tiny = 1e-8f;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(scale[i]) > tiny) axes[i] /= scale[i];
  }
  for (int i = 0; i < 3; ++i) {  // a zero scale leaves its axis to the other two
    // The cyclic order of the cross product keeps the axes right-handed. It can restore one
    // flattened axis; with two gone the result is zero and the orthogonality test below refuses
    // the matrix.
    if (std::abs(scale[i]) <= tiny) axes[i] = glm::cross(axes[(i + 1) % 3], axes[(i + 2) % 3]);
  }
  rotation = glm::mat3(axes[0], axes[1], axes[2]);
  glm::mat4 rebuilt = glm::translate(glm::mat4(1.0f), translation) * glm::mat4(rotation) *
                      glm::scale(glm::mat4(1.0f), scale);
  // Shear does not show in the rebuilt matrix, because dividing a column by its length and
  // multiplying it back restores it even when the axes are skewed. It shows here instead: for
  // perpendicular unit axes this product is the identity.
  const glm::mat3 orthogonality = glm::transpose(rotation) * rotation;
  // Starting size at 1 keeps the tolerance from shrinking towards zero for matrices with small
  // entries.
  float error = 0.0f, size = 1.0f;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      error = std::max(error, std::abs(rebuilt[c][r] - m[c][r]));
      size = std::max(size, std::abs(m[c][r]));
      // The orthogonality error has no unit, so it is multiplied by the size seen so far to be
      // comparable with the entry errors.
      if (c < 3 && r < 3)
        error = std::max(error, std::abs(orthogonality[c][r] - (c == r ? 1.0f : 0.0f)) * size);
    }
  }
  // The tolerance is relative: with a largest entry of 100, entries may be off by 0.01.
  return error <= 1e-4f * size;
}

// Sets the local transform of to. A matrix takes precedence over separate translation, rotation
// and scale. A missing translation or scale leaves the value the node was made with, while the
// rotation is written in either case.
void ApplyTransform(const tinygltf::Node& from, Node& to, const std::string& what) {
  // This comes first because the code below narrows these doubles to float.
  if (!AllFitFloat(from.matrix) || !AllFitFloat(from.translation) || !AllFitFloat(from.rotation) ||
      !AllFitFloat(from.scale)) {
    Fail(what + " has a transform number that is not a finite float");
  }
  glm::mat3 rotation(1.0f);
  if (!from.matrix.empty()) {
    // make_mat4 reads 16 numbers through a bare pointer, so the length has to be known beforehand;
    // the same holds for the shorter lists below.
    if (from.matrix.size() != 16) Fail(what + ": matrix needs 16 numbers");
    glm::dmat4 m = glm::make_mat4(from.matrix.data());
    // glTF stores matrices by column, as glm does, so m[c][3] is the bottom row. It must be
    // exactly 0 0 0 1, tested in double before anything is rounded to float.
    if (m[0][3] != 0.0 || m[1][3] != 0.0 || m[2][3] != 0.0 || m[3][3] != 1.0 ||
        !DecomposeTrs(glm::mat4(m), to.position, rotation, to.scale)) {
      Fail(what + ": matrix is not a translation, rotation and scale");
    }
  } else {
    if (!from.translation.empty()) {
      if (from.translation.size() != 3) Fail(what + ": translation needs 3 numbers");
      to.position = glm::vec3(glm::make_vec3(from.translation.data()));
    }
    if (!from.scale.empty()) {
      if (from.scale.size() != 3) Fail(what + ": scale needs 3 numbers");
      to.scale = glm::vec3(glm::make_vec3(from.scale.data()));
    }
    if (!from.rotation.empty()) {
      if (from.rotation.size() != 4) Fail(what + ": rotation needs 4 numbers");
      const auto& q = from.rotation;  // x, y, z, w
      // The glm constructor takes w first, whereas the file puts it last.
      const glm::dquat quat(q[3], q[0], q[1], q[2]);
      // Just a length near zero is refused, since it has no direction to normalize. Other lengths
      // are corrected: (0, 0, 0, 2) becomes the identity.
      if (glm::length(quat) < 1e-6) Fail(what + ": rotation is not a unit quaternion");
      rotation = glm::mat3(glm::mat3_cast(glm::normalize(quat)));
    }
  }
  to.rotation = EulerXYZ(rotation);
}

// --- accessors -----------------------------------------------------------------------------

int ComponentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      // Zero marks a type that cannot be read. Callers must reject it before using the size,
      // because it would end up as a zero stride that Elements divides by.
      return 0;
  }
}

// Copies the bytes out because a file offset need not be aligned for T, and reading through a cast
// pointer would be undefined. The bytes are taken in the machine's own order, while glTF stores
// little-endian.
template <typename T>
T Load(const uint8_t* bytes) {
  T value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

float ComponentAsFloat(const uint8_t* bytes, int componentType, bool normalized) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return Load<float>(bytes);
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const float v = Load<int8_t>(bytes);
      // Signed types have one more value below zero than above: -128 / 127 is about -1.008, so it
      // is clamped to -1. The short case does the same for -32768.
      return normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      const float v = Load<uint8_t>(bytes);
      return normalized ? v / 255.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      const float v = Load<int16_t>(bytes);
      return normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      const float v = Load<uint16_t>(bytes);
      return normalized ? v / 65535.0f : v;
    }
    default:
      // Reached for unsigned int, as ReadVectors has already refused unknown types. Values above
      // 2^24 may be rounded by the float.
      return float(Load<uint32_t>(bytes));
  }
}

// The default branch reads four bytes, so the type must have passed IsIndexType first.
uint32_t ComponentAsIndex(const uint8_t* bytes, int componentType, bool) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return Load<uint8_t>(bytes);
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return Load<uint16_t>(bytes);
    default:
      return Load<uint32_t>(bytes);
  }
}

bool IsIndexType(int componentType) {
  return componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
         componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
         componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
}

const char* TypeName(int type) {
  switch (type) {
    case TINYGLTF_TYPE_SCALAR:
      return "SCALAR";
    case TINYGLTF_TYPE_VEC2:
      return "VEC2";
    case TINYGLTF_TYPE_VEC3:
      return "VEC3";
    case TINYGLTF_TYPE_VEC4:
      return "VEC4";
    default:
      return "a matrix";
  }
}

// Where a run of elements starts in a buffer, and how many bytes apart they are.
struct ElementRun {
  // Points into the document's buffer and owns nothing.
  const uint8_t* first = nullptr;
  size_t stride = 0;
};

// --- the builder ---------------------------------------------------------------------------

class SceneBuilder {
 public:
  // Use one builder for one build, as the element count and the caches are not reset by Build. The
  // document must outlive the builder but not the finished nodes' geometry and textures, which
  // hold copies of the file's data.
  explicit SceneBuilder(const GltfDocument& doc) : doc_(doc), model_(doc.model) {}

  NodePtr Build(int sceneIndex) {
    if (sceneIndex < 0 || size_t(sceneIndex) >= model_.scenes.size()) Fail("invalid scene index");
    const tinygltf::Scene& scene = model_.scenes[size_t(sceneIndex)];
    // One flag per node of the file, so a node index may be used on it once At has accepted it.
    visited_.assign(model_.nodes.size(), false);
    NodePtr root = MakeNode(NodeKind::Group, scene.name);
    for (int index : scene.nodes) AddChild(*root, BuildNode(index, 1));
    return root;
  }

 private:
  // Builds a node and then its subtree, depth first. It checks the index, makes the mesh or group,
  // sets name and transform, and recurses into the children last.
  NodePtr BuildNode(int index, int depth) {
    const std::string what = "node " + std::to_string(index);
    const tinygltf::Node& from = At(model_.nodes, index, "node");
    // The flag is not cleared on the way back up, so this catches a node with two parents as well
    // as a cycle. Either would break the tree in which a node has one parent.
    if (visited_[size_t(index)]) Fail(what + " is reached twice (a cycle or a shared child)");
    if (depth > kMaxNodeDepth)
      Fail(what + " is nested deeper than " + std::to_string(kMaxNodeDepth) + " levels");
    // Set before the children are visited; otherwise a node that lists itself as a child would
    // recurse until the depth limit.
    visited_[size_t(index)] = true;

    NodePtr node;
    if (from.mesh >= 0) {
      const tinygltf::Mesh& mesh = At(model_.meshes, from.mesh, "mesh");
      if (mesh.primitives.size() == 1) {
        node = BuildPrimitive(from.mesh, 0);
      } else {
        // A mesh with an empty primitive list also comes here and gives an empty group.
        node = MakeNode(NodeKind::Group);
        for (size_t p = 0; p < mesh.primitives.size(); ++p) {
          NodePtr primitive = BuildPrimitive(from.mesh, int(p));
          // Separate primitives carry the mesh's name because the group takes the node's. A lone
          // primitive takes the node's name below.
          primitive->name = mesh.name;
          AddChild(*node, std::move(primitive));
        }
      }
    } else {
      node = MakeNode(NodeKind::Group);
    }
    node->name = from.name;
    ApplyTransform(from, *node, what);
    // Children follow the primitives' meshes, so in a node with a three-primitive mesh the first
    // glTF child is at position 3.
    for (int child : from.children) AddChild(*node, BuildNode(child, depth + 1));
    return node;
  }

  // BuildNode has checked both indices, so they are used here without At.
  NodePtr BuildPrimitive(int meshIndex, int primitiveIndex) {
    const tinygltf::Primitive& p =
        model_.meshes[size_t(meshIndex)].primitives[size_t(primitiveIndex)];
    const std::string what =
        "mesh " + std::to_string(meshIndex) + " primitive " + std::to_string(primitiveIndex);
    // The mode is judged before any accessor is read, so a point or line primitive is not refused
    // for its geometry or its material.
    switch (p.mode) {
      case TINYGLTF_MODE_TRIANGLES:
      case TINYGLTF_MODE_TRIANGLE_STRIP:
      case TINYGLTF_MODE_TRIANGLE_FAN:
        break;
      case TINYGLTF_MODE_POINTS:
      case TINYGLTF_MODE_LINE:
      case TINYGLTF_MODE_LINE_LOOP:
      case TINYGLTF_MODE_LINE_STRIP:
        return MakeNode(NodeKind::Group);  // not drawn
      default:
        Fail(what + " has unknown mode " + std::to_string(p.mode));
    }
    // Keyed by mesh and primitive, so nodes that reuse a mesh share its geometry and its elements
    // count once towards the limit. The reference stays valid while the map grows, and filling it
    // fills the cache.
    std::shared_ptr<Geometry>& geometry = geometries_[{meshIndex, primitiveIndex}];
    if (!geometry) geometry = BuildGeometry(p, what);
    return MakeMesh(geometry, MaterialFor(p.material));
  }

  // --- geometry ---

  std::shared_ptr<Geometry> BuildGeometry(const tinygltf::Primitive& p, const std::string& what) {
    auto geometry = std::make_shared<Geometry>();
    // The order matters: the position count is the bound for the indices, the flat normals need
    // the finished triangle list, and the bounds are taken from the final positions.
    ReadAttributes(p, what, *geometry);
    geometry->indices = TriangleList(ReadCorners(p, geometry->positions.size(), what), p.mode);
    if (geometry->normals.empty()) MakeFlatNormals(*geometry);
    ComputeBounds(*geometry);
    return geometry;
  }

  void ReadAttributes(const tinygltf::Primitive& p, const std::string& what, Geometry& g) {
    const auto attribute = [&p](const char* name) {
      // Minus one stands for a missing attribute, so a negative accessor index in the file is
      // treated as missing too.
      const auto it = p.attributes.find(name);
      return it == p.attributes.end() ? -1 : it->second;
    };
    if (attribute("POSITION") < 0) Fail(what + " has no POSITION attribute");
    g.positions = ReadVectors<glm::vec3>(attribute("POSITION"), what + " POSITION");
    // A float accessor can hold the bit pattern of NaN or infinity, which would spoil the bounds
    // and the face normals.
    for (const glm::vec3& v : g.positions) {
      if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
        Fail(what + " has a POSITION that is not finite");
      }
    }
    if (attribute("NORMAL") >= 0) {
      g.normals = ReadVectors<glm::vec3>(attribute("NORMAL"), what + " NORMAL");
      // Normals and texture coordinates are looked up with a position's index, so a shorter list
      // would be read past its end.
      CheckCount(g.normals.size(), g.positions.size(), what + " NORMAL");
    }
    if (attribute("TEXCOORD_0") >= 0) {
      g.uvs = ReadVectors<glm::vec2>(attribute("TEXCOORD_0"), what + " TEXCOORD_0");
      CheckCount(g.uvs.size(), g.positions.size(), what + " TEXCOORD_0");
    }
  }

  // The primitive's vertex order: its indices, each checked, or the vertices as they come.
  std::vector<uint32_t> ReadCorners(const tinygltf::Primitive& p, size_t vertexCount,
                                    const std::string& what) {
    std::vector<uint32_t> corners;
    if (p.indices < 0) {
      corners.resize(vertexCount);
      // The cast loses nothing, as Reserve has kept the vertex count within kMaxElements.
      for (size_t i = 0; i < vertexCount; ++i) corners[i] = uint32_t(i);
      return corners;
    }
    corners = ReadIndices(p.indices, what + " indices");
    for (size_t i = 0; i < corners.size(); ++i) {
      // The code that follows indexes the vertex arrays with these values and does not test them
      // again.
      if (corners[i] >= vertexCount) {
        Fail(what + ": index " + std::to_string(corners[i]) + " at position " + std::to_string(i) +
             " is outside its " + std::to_string(vertexCount) + " vertices");
      }
    }
    return corners;
  }

  static void CheckCount(size_t count, size_t vertexCount, const std::string& what) {
    if (count != vertexCount) {
      Fail(what + " has " + std::to_string(count) + " elements where POSITION has " +
           std::to_string(vertexCount));
    }
  }

  // Strips and fans become lists with the same winding; a trailing partial triangle is dropped.
  static std::vector<uint32_t> TriangleList(const std::vector<uint32_t>& corners, int mode) {
    if (mode == TINYGLTF_MODE_TRIANGLES) {
      // The integer division rounds down to whole triangles: 8 corners give 8 / 3 * 3 = 6.
      return std::vector<uint32_t>(corners.begin(),
                                   corners.begin() + ptrdiff_t(corners.size() / 3 * 3));
    }
    std::vector<uint32_t> list;
    // Corner i closes a triangle, so fewer than three corners give an empty list.
    for (size_t i = 2; i < corners.size(); ++i) {
      if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // Triangles fan out from the first corner: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
        list.insert(list.end(), {corners[0], corners[i - 1], corners[i]});
      } else if (i % 2 == 0) {
        list.insert(list.end(), {corners[i - 2], corners[i - 1], corners[i]});
      } else {
        // Every second triangle of a strip runs the other way round, so its first two corners are
        // swapped. The strip 0 1 2 3 gives (0, 1, 2) and then (2, 1, 3).
        list.insert(list.end(), {corners[i - 1], corners[i - 2], corners[i]});
      }
    }
    return list;
  }

  // Without normals in the file each triangle gets its own corners, lit as a flat face.
  static void MakeFlatNormals(Geometry& g) {
    // Built aside because the loop still reads the old arrays. A vertex shared by two faces cannot
    // hold two normals, so a quad of 4 vertices and 6 indices becomes 6 separate vertices.
    std::vector<glm::vec3> positions;
    std::vector<glm::vec2> uvs;
    positions.reserve(g.indices.size());
    for (uint32_t i : g.indices) {
      positions.push_back(g.positions[i]);
      if (!g.uvs.empty()) uvs.push_back(g.uvs[i]);
    }
    g.normals.resize(positions.size());
    for (size_t t = 0; t + 2 < positions.size(); t += 3) {
      glm::vec3 n = glm::cross(positions[t + 1] - positions[t], positions[t + 2] - positions[t]);
      const float length = glm::length(n);
      // A triangle without area has a zero cross product and a huge one may overflow; both get an
      // upward normal instead of NaN.
      n = length > 0.0f && std::isfinite(length) ? n / length : glm::vec3(0, 1, 0);
      g.normals[t] = g.normals[t + 1] = g.normals[t + 2] = n;
    }
    g.positions = std::move(positions);
    g.uvs = std::move(uvs);
    // The vertices now lie in drawing order, so the old indices would point at the wrong ones.
    g.indices.clear();
  }

  // Reads accessor index as vectors of V's size, converting integer components to floats.
  template <typename V>
  std::vector<V> ReadVectors(int index, const std::string& what) {
    constexpr int kComponents = V::length();
    const tinygltf::Accessor& a = At(model_.accessors, index, "accessor");
    // This comparison works because tinygltf numbers VEC2, VEC3 and VEC4 as 2, 3 and 4, the
    // component count; scalars and matrices have other numbers.
    if (a.type != kComponents)
      Fail(what + ": accessor " + std::to_string(index) + " is " + TypeName(a.type));
    if (ComponentSize(a.componentType) == 0)
      Fail(what + ": accessor " + std::to_string(index) + " has an unsupported component type");
    // Reserve runs before the memory is allocated. The elements start at zero, which is the base
    // glTF prescribes for a sparse accessor without a buffer view.
    std::vector<V> out(Reserve(a.count, what));
    ReadElements(a, kComponents, what, [&](size_t i, const uint8_t* bytes) {
      for (int c = 0; c < kComponents; ++c) {
        out[i][c] = ComponentAsFloat(bytes + c * ComponentSize(a.componentType), a.componentType,
                                     a.normalized);
      }
    });
    return out;
  }

  std::vector<uint32_t> ReadIndices(int index, const std::string& what) {
    const tinygltf::Accessor& a = At(model_.accessors, index, "accessor");
    // Signed and float types are refused here, so ComponentAsIndex meets just the three widths it
    // can read.
    if (a.type != TINYGLTF_TYPE_SCALAR || !IsIndexType(a.componentType)) {
      Fail(what + ": accessor " + std::to_string(index) + " is not unsigned integer scalars");
    }
    std::vector<uint32_t> out(Reserve(a.count, what));
    ReadElements(a, 1, what, [&](size_t i, const uint8_t* bytes) {
      out[i] = ComponentAsIndex(bytes, a.componentType, false);
    });
    return out;
  }

  // Counts elements against the limit for the whole build, before memory is taken for them.
  // elementsRead_ stays at or below kMaxElements, so the subtraction cannot wrap, as a sum with a
  // huge count could. After 4,000,000 elements, 194,304 remain.
  size_t Reserve(size_t count, const std::string& what) {
    if (count > kMaxElements - elementsRead_)
      Fail(what + " has more elements than a model may have");
    elementsRead_ += count;
    return count;
  }

  // Calls store(i, bytes) for every element, base elements first, then the sparse overrides.
  template <typename Store>
  void ReadElements(const tinygltf::Accessor& a, int components, const std::string& what,
                    Store store) {
    // For a VEC3 of floats this is 3 * 4 = 12 bytes.
    const size_t elementSize = size_t(components) * size_t(ComponentSize(a.componentType));
    if (a.bufferView >= 0) {
      const ElementRun run =
          Elements(a.bufferView, a.byteOffset, a.count, elementSize, false, what);
      for (size_t i = 0; i < a.count; ++i) store(i, run.first + i * run.stride);
    } else if (!a.sparse.isSparse) {
      Fail(what + " has neither a buffer view nor sparse values");
    }
    if (!a.sparse.isSparse) return;
    const auto& s = a.sparse;
    if (s.count < 0 || size_t(s.count) > a.count) Fail(what + ": sparse count is out of range");
    if (!IsIndexType(s.indices.componentType))
      Fail(what + ": sparse indices are not unsigned integers");
    // These offsets are signed, and a negative one would turn into a huge number in the casts to
    // size_t below.
    if (s.indices.byteOffset < 0 || s.values.byteOffset < 0)
      Fail(what + ": sparse byteOffset is negative");
    const size_t count = size_t(s.count);
    const size_t indexSize = size_t(ComponentSize(s.indices.componentType));
    const ElementRun indices = Elements(s.indices.bufferView, size_t(s.indices.byteOffset), count,
                                        indexSize, true, what + " sparse indices");
    const ElementRun values = Elements(s.values.bufferView, size_t(s.values.byteOffset), count,
                                       elementSize, true, what + " sparse values");
    // If an index occurs twice, the later value wins.
    for (size_t k = 0; k < count; ++k) {
      const uint32_t target =
          ComponentAsIndex(indices.first + k * indexSize, s.indices.componentType, false);
      // Tested before store, which writes to the output without a check of its own.
      if (target >= a.count)
        Fail(what + ": sparse index " + std::to_string(target) + " is out of range");
      store(target, values.first + k * elementSize);
    }
  }

  // The bytes of count elements in a buffer view, checked to lie inside it and its buffer.
  ElementRun Elements(int viewIndex, size_t byteOffset, size_t count, size_t elementSize,
                      bool tightlyPacked, const std::string& what) {
    const tinygltf::BufferView& view = At(model_.bufferViews, viewIndex, what + ": buffer view");
    const tinygltf::Buffer& buffer = At(model_.buffers, view.buffer, what + ": buffer");
    const size_t bufferSize = buffer.data.size();
    // The first test guards the subtraction in the second. Adding offset and length instead could
    // wrap round and pass.
    if (view.byteOffset > bufferSize || view.byteLength > bufferSize - view.byteOffset) {
      Fail(what + ": buffer view " + std::to_string(viewIndex) + " runs past the end of buffer " +
           std::to_string(view.buffer));
    }
    // A byteStride of 0 means the view gives none. Sparse data is packed, so a stride on its view
    // is ignored.
    const size_t stride = tightlyPacked || view.byteStride == 0 ? elementSize : view.byteStride;
    if (stride < elementSize)
      Fail(what + ": byteStride " + std::to_string(stride) + " is smaller than an element");
    // The last element needs its own size, not a full stride. With 12-byte elements 16 bytes
    // apart, a 28-byte view holds two: (28 - 12) / 16 = 1 step after the first. The tests run in
    // this order so that no subtraction wraps. An empty run has no bytes to check.
    if (count > 0) {
      const size_t available = view.byteLength;
      if (byteOffset > available || elementSize > available - byteOffset ||
          count - 1 > (available - byteOffset - elementSize) / stride) {
        Fail(what + " runs past the end of buffer view " + std::to_string(viewIndex));
      }
    }
    return {buffer.data.data() + view.byteOffset + byteOffset, stride};
  }

  // --- materials ---

  std::shared_ptr<Material> MaterialFor(int index) {
    if (index < 0) {
      // Primitives without a material share this one within a build, so a change to it shows on
      // them together.
      if (!defaultMaterial_) {
        defaultMaterial_ = std::make_shared<Material>();
        defaultMaterial_->kind = Material::Kind::MetallicRoughness;
      }
      return defaultMaterial_;
    }
    std::shared_ptr<Material>& material = materials_[index];
    // BuildMaterial checks the index. If it fails, the empty slot does no harm, because the whole
    // build ends.
    if (!material) material = BuildMaterial(index);
    return material;
  }

  std::shared_ptr<Material> BuildMaterial(int index) {
    const tinygltf::Material& from = At(model_.materials, index, "material");
    // materialFacts is indexed like the model's materials. It records which keys the file really
    // had, which the parsed values cannot tell, since tinygltf fills in defaults.
    const GltfMaterialFacts& facts = doc_.materialFacts[size_t(index)];
    if (!facts.hasPbrBlock) Fail("PbrMetallicRoughness not supplied");
    const auto& pbr = from.pbrMetallicRoughness;
    if (!AllFitFloat(pbr.baseColorFactor) || !AllFitFloat(from.emissiveFactor) ||
        !FitsFloat(pbr.metallicFactor) || !FitsFloat(pbr.roughnessFactor)) {
      Fail("material " + std::to_string(index) + " has a factor that is not a finite float");
    }
    auto m = std::make_shared<Material>();
    m->kind = MaterialKind(from);
    // With any other length the material keeps its own default colour.
    if (pbr.baseColorFactor.size() == 4)
      m->baseColorFactor = glm::vec4(glm::make_vec4(pbr.baseColorFactor.data()));
    m->baseColorTexture = TextureFor(pbr.baseColorTexture.index);
    m->metallicRoughnessTexture = TextureFor(pbr.metallicRoughnessTexture.index);
    m->emissiveTexture = TextureFor(from.emissiveTexture.index);
    // Where the file is silent: no metal unless a metallic-roughness map says where it is.
    const double metallic = m->metallicRoughnessTexture ? 1.0 : 0.0;
    // A material that gives just a base colour thus gets 0, not glTF's default of 1.
    m->metallicFactor = float(facts.hasMetallicFactor ? pbr.metallicFactor : metallic);
    m->roughnessFactor = float(pbr.roughnessFactor);
    if (facts.hasEmissiveFactor && from.emissiveFactor.size() == 3) {
      m->emissiveColor = glm::vec3(glm::make_vec3(from.emissiveFactor.data()));
    } else {
      // With a map but no factor, white lets the map show unchanged; black would multiply it away.
      // Without a map, black means no glow.
      m->emissiveColor = glm::vec3(m->emissiveTexture ? 1.0f : 0.0f);
    }
    m->doubleSided = from.doubleSided;
    m->transparent = from.alphaMode == "BLEND";
    // The Standard and Unlit kinds read these: a material with an extension keeps its colour.
    m->ambientColor = m->diffuseColor = glm::vec3(m->baseColorFactor);
    // MetallicRoughness is left out, so its alpha stays in baseColorFactor alone. This must follow
    // the lines that set the kind and that factor.
    if (m->kind != Material::Kind::MetallicRoughness) m->opacity = m->baseColorFactor.a;
    return m;
  }

  static Material::Kind MaterialKind(const tinygltf::Material& from) {
    if (from.extensions.empty()) return Material::Kind::MetallicRoughness;
    // Unlit wins even when other extensions are present.
    if (from.extensions.contains("KHR_materials_unlit")) return Material::Kind::Unlit;
    return Material::Kind::Standard;
  }

  std::shared_ptr<Texture> TextureFor(int index) {
    if (index < 0) return nullptr;
    const tinygltf::Texture& from = At(model_.textures, index, "texture");
    if (from.source < 0) return nullptr;  // no image in the core format: nothing to show
    const tinygltf::Image& image = At(model_.images, from.source, "image");
    const tinygltf::Sampler* sampler =
        from.sampler < 0 ? nullptr : &At(model_.samplers, from.sampler, "sampler");
    // Keyed by image and sampler, so two glTF textures with the same pair share one object, while
    // the same image under another sampler gets its own copy of the pixels.
    std::shared_ptr<Texture>& texture = textures_[{from.source, from.sampler}];
    if (texture) return texture;
    // Width, height and pixel data must agree, at four bytes a pixel: a 2 by 2 image needs 16. The
    // casts make the product a size_t, where int could overflow.
    if (image.component != 4 || image.bits != 8 ||
        image.image.size() != size_t(image.width) * size_t(image.height) * 4) {
      Fail("image " + std::to_string(from.source) + " has no RGBA pixels");
    }
    texture = std::make_shared<Texture>();
    texture->width = image.width;
    texture->height = image.height;
    texture->rgba = image.image;
    // Without a sampler the texture keeps its own default filters and wrapping.
    if (sampler != nullptr) {
      texture->minFilter = Filter(sampler->minFilter, Texture::Filter::LinearMipmapLinear);
      texture->magFilter = Filter(sampler->magFilter, Texture::Filter::Linear);
      texture->wrapS = Wrap(sampler->wrapS);
      texture->wrapT = Wrap(sampler->wrapT);
    }
    return texture;
  }

  // The four mipmap modes are merged into one, and the fallback serves a filter the file leaves
  // out.
  static Texture::Filter Filter(int gl, Texture::Filter fallback) {
    switch (gl) {
      case TINYGLTF_TEXTURE_FILTER_NEAREST:
        return Texture::Filter::Nearest;
      case TINYGLTF_TEXTURE_FILTER_LINEAR:
        return Texture::Filter::Linear;
      case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_NEAREST:
      case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_NEAREST:
      case TINYGLTF_TEXTURE_FILTER_NEAREST_MIPMAP_LINEAR:
      case TINYGLTF_TEXTURE_FILTER_LINEAR_MIPMAP_LINEAR:
        return Texture::Filter::LinearMipmapLinear;
      default:
        return fallback;
    }
  }

  static Texture::Wrap Wrap(int gl) {
    switch (gl) {
      case TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE:
        return Texture::Wrap::ClampToEdge;
      case TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT:
        return Texture::Wrap::MirroredRepeat;
      // Repeat is also glTF's default when a sampler gives no wrap mode.
      default:
        return Texture::Wrap::Repeat;
    }
  }

  const GltfDocument& doc_;
  const tinygltf::Model& model_;
  std::vector<bool> visited_;
  // Grows through Reserve alone and covers the whole scene, not one mesh.
  size_t elementsRead_ = 0;
  std::map<std::pair<int, int>, std::shared_ptr<Geometry>> geometries_;
  std::map<int, std::shared_ptr<Material>> materials_;
  std::shared_ptr<Material> defaultMaterial_;
  std::map<std::pair<int, int>, std::shared_ptr<Texture>> textures_;
};

}  // namespace

// The builder lives for one call, so scenes built by separate calls share no geometry, materials
// or textures. On failure the half-built tree is released as the exception unwinds; on success
// error is left untouched.
NodePtr BuildGltfScene(const GltfDocument& doc, int sceneIndex, std::string& error) {
  try {
    return SceneBuilder(doc).Build(sceneIndex);
  } catch (const BuildFailure& failure) {
    error = failure.what();
    return nullptr;
  }
}

}  // namespace platform
