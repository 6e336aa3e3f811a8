// The glTF loader against documents written here: node layouts, transforms, materials, geometry,
// and the inputs it must refuse. Most documents are built in memory (TestGltf); URI confinement
// needs real folders and is tested on disk.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <nlohmann/json.hpp>

#include "platform/gltf/gltf_loader.hpp"

namespace {

using Json = nlohmann::json;
using platform::Geometry;
using platform::Material;
using platform::Node;
using platform::NodeKind;
using platform::NodePtr;

// A 1 x 1 PNG.
constexpr const char* kPixelPng =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVQYV2P4z/"
    "AfAAQAAf+I0P3MAAAAAElFTkSuQmCC";

// A glTF document under construction, its binary data in one in-memory file "mesh.bin".
struct TestGltf {
  // A scene 0 that lists node 0 is there from the start, so a test that builds this scene has to
  // fill in "nodes" itself, and the model's top node must be node 0 unless "scenes" is replaced
  // too.
  Json doc = Json::parse(R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}]})");
  // Holds the bytes of each view one after another. AddView appends and nothing removes, so
  // offsets already written into the document stay right.
  std::vector<uint8_t> bin;

  // Copies the bytes to the end of bin and returns the index of a new buffer view over them. The
  // data must not point into bin itself, because the resize may move the vector's storage.
  int AddView(const void* data, size_t size) {
    const size_t offset = bin.size();
    // Rounds the space up to a multiple of four so that the next view starts on a four-byte
    // boundary. Three 16-bit indices take (6 + 3) / 4 * 4 = 8 bytes, the last two being zero
    // padding.
    bin.resize(offset + (size + 3) / 4 * 4);
    std::memcpy(bin.data() + offset, data, size);
    // Records the unpadded size, so range checks are made against the real data and reading into
    // the padding counts as running past the view. The first push_back turns the absent key into
    // an array.
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
    return int(doc["bufferViews"].size()) - 1;
  }

  // Puts the data in a view of its own and describes it with an accessor, whose index is returned.
  // The size is in bytes and the count in elements; nothing here checks that they agree with each
  // other or with the component type.
  int AddAccessor(const void* data, size_t size, int componentType, size_t count,
                  const char* type) {
    doc["accessors"].push_back({{"bufferView", AddView(data, size)},
                                {"componentType", componentType},
                                {"count", count},
                                {"type", type}});
    return int(doc["accessors"].size()) - 1;
  }

  // 5126 is glTF's code for 32-bit floats, three to a glm::vec3. Normals have the same layout, so
  // tests also use this to add them.
  int AddPositions(const std::vector<glm::vec3>& p) {
    return AddAccessor(p.data(), p.size() * sizeof(glm::vec3), 5126, p.size(), "VEC3");
  }

  // 5123 is glTF's code for unsigned 16-bit integers, hence two bytes for each index.
  int AddIndices(const std::vector<uint16_t>& i) {
    return AddAccessor(i.data(), i.size() * 2, 5123, i.size(), "SCALAR");
  }

  // One flat triangle (a unit right triangle in the XY plane) per primitive.
  int AddMesh(int primitives, const std::string& name = "", int material = -1) {
    // All primitives of the mesh share this one accessor. They carry no normals and no indices, so
    // the loader has to compute the normals and take the vertices in order.
    const int positions = AddPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    Json mesh = {{"name", name}, {"primitives", Json::array()}};
    for (int p = 0; p < primitives; ++p) {
      Json primitive = {{"attributes", {{"POSITION", positions}}}};
      // The default of -1 leaves the key out altogether, which is how a primitive gets the
      // loader's default material.
      if (material >= 0) primitive["material"] = material;
      mesh["primitives"].push_back(primitive);
    }
    doc["meshes"].push_back(mesh);
    return int(doc["meshes"].size()) - 1;
  }

  // Fills in the buffer entry at the last moment, so its length covers whatever a test has added
  // to bin by then, and each call refreshes it. A document without binary data gets no buffer at
  // all.
  std::string Text() {
    if (!bin.empty()) doc["buffers"] = {{{"uri", "mesh.bin"}, {"byteLength", bin.size()}}};
    return doc.dump();
  }

  // Hands bin over under the name the buffer's uri uses, so the disk is not involved. Returns null
  // and sets the error when the document is refused.
  platform::GltfDocumentPtr Parse(std::string& error) {
    return platform::ParseGltfText(Text(), {{"mesh.bin", bin}}, error);
  }

  // Parses and builds scene 0; fails the test on an error.
  NodePtr Build() {
    // The expectations here record a failure but do not stop the calling test, so a caller must
    // check the result for null before using it. Scene 0 is built even if the document's "scene"
    // key names another one.
    std::string error;
    auto parsed = Parse(error);
    EXPECT_TRUE(parsed) << error;
    if (!parsed) return nullptr;
    NodePtr root = platform::BuildGltfScene(*parsed, 0, error);
    EXPECT_TRUE(root) << error;
    return root;
  }

  // The error of parsing, or of building scene 0 when parsing succeeds; empty when both do.
  std::string Error() {
    // Works on a fresh parse each time, so it may be called repeatedly on the same document. The
    // built tree is dropped; what counts is whether both stages succeeded.
    std::string error;
    auto parsed = Parse(error);
    if (parsed && platform::BuildGltfScene(*parsed, 0, error)) return {};
    return error;
  }
};

// "name:G(children...)" for groups, "name:M" for triangle meshes.
std::string Shape(const Node& node) {
  // Recurses depth first and keeps the order of the children, so two trees give the same text only
  // if names, kinds and order agree. A node without a name starts with the colon: an unnamed root
  // over a mesh "a" is ":G(a:M)".
  std::string s = node.name + (node.kind == NodeKind::Mesh ? ":M" : ":G");
  if (node.children.empty()) return s;
  s += "(";
  for (size_t i = 0; i < node.children.size(); ++i) {
    if (i > 0) s += ',';
    s += Shape(*node.children[i]);
  }
  s += ')';
  return s;
}

// Builds a one-triangle model whose primitive uses material 0, given as JSON, with texture 0 (a
// 1 x 1 image) available to it.
std::shared_ptr<Material> LoadMaterial(const std::string& material, std::string* error = nullptr) {
  // Has two modes. With an error pointer it stores the outcome there, empty if the model loads,
  // and returns null either way; without one it fails the test on an error and returns the
  // material. The shared pointer keeps the material alive after the tree is gone.
  TestGltf gltf;
  gltf.AddMesh(1, "", 0);
  // The innermost braces make a key and value pair, the next an object and the outer ones an
  // array, giving [{"mesh": 0}]. With one pair of braces fewer the result would be an object, not
  // an array of nodes.
  gltf.doc["nodes"] = {{{"mesh", 0}}};
  gltf.doc["materials"] = {Json::parse(material)};
  gltf.doc["images"] = {{{"uri", kPixelPng}}};
  gltf.doc["textures"] = {{{"source", 0}}};
  if (error != nullptr) {
    *error = gltf.Error();
    return nullptr;
  }
  const NodePtr root = gltf.Build();
  return root ? root->children[0]->materials.at(0) : nullptr;
}

// --- node trees ----------------------------------------------------------------------------

TEST(GltfLoader, NodeLayoutsBecomeTheseTrees) {
  // The expected text is that of Shape, and it begins with an unnamed group because scene 0 has no
  // name.
  struct Case {
    const char* nodes;  // JSON; meshes 0, 1, 2 have 1, 2 and 3 primitives and are named m1, m2, m3
    const char* shape;
  };
  // The rules these rows fix: a mesh with one primitive becomes the node itself and takes the
  // node's name, even when the node has children. A mesh with several primitives turns the node
  // into a group, with one child per primitive, each named after the mesh. The node's own children
  // follow the primitives, so mesh 2 with child b gives three m3 entries and then b.
  const Case cases[] = {
      {R"([{"name": "a", "mesh": 0}])", ":G(a:M)"},
      {R"([{"name": "a", "mesh": 1}])", ":G(a:G(m2:M,m2:M))"},
      {R"([{"name": "a", "children": [1]}, {"name": "b", "mesh": 0}])", ":G(a:G(b:M))"},
      {R"([{"name": "a", "mesh": 2, "children": [1]}, {"name": "b"}])",
       ":G(a:G(m3:M,m3:M,m3:M,b:G))"},
      {R"([{"name": "a", "mesh": 0, "children": [1, 2]}, {"name": "b", "mesh": 1}, {"name": "c"}])",
       ":G(a:M(b:G(m2:M,m2:M),c:G))"},
      {R"([{"name": "a"}])", ":G(a:G)"},
  };
  for (const Case& c : cases) {
    TestGltf gltf;
    // The order of these calls sets the mesh indices that the JSON rows refer to.
    gltf.AddMesh(1, "m1");
    gltf.AddMesh(2, "m2");
    gltf.AddMesh(3, "m3");
    gltf.doc["nodes"] = Json::parse(c.nodes);
    const NodePtr root = gltf.Build();
    ASSERT_TRUE(root);
    EXPECT_EQ(Shape(*root), c.shape) << c.nodes;
  }
}

// The order is that of the scene's "nodes" list, not of the node array: [2, 0] gives y before x.
// Node 1 belongs to no scene that is built here and so does not appear. The scene's name becomes
// the name of the root.
TEST(GltfLoader, SceneRootsComeInFileOrderUnderTheNamedSceneRoot) {
  TestGltf gltf;
  gltf.doc["scenes"] =
      Json::parse(R"([{"name": "Other", "nodes": [0]}, {"name": "Main", "nodes": [2, 0]}])");
  gltf.doc["nodes"] = Json::parse(R"([{"name": "x"}, {"name": "unused"}, {"name": "y"}])");
  gltf.doc["scene"] = 1;
  std::string error;
  const auto doc = gltf.Parse(error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(platform::DefaultSceneIndex(*doc), 1);
  const NodePtr root = platform::BuildGltfScene(*doc, 1, error);
  ASSERT_TRUE(root) << error;
  EXPECT_EQ(Shape(*root), "Main:G(y:G,x:G)");
  // Scene roots are ordinary children of the added root, so their parent link has to lead back to
  // it.
  EXPECT_EQ(root->children[0]->parent, root.get());
}

// A document without a "scene" key reports -1 even though scene 0 exists. Passing that on
// unchanged is an error, so a caller has to pick a fallback, as Load in the corpus test does with
// scene 0.
TEST(GltfLoader, SceneIndexOutOfRangeIsInvalid) {
  TestGltf gltf;
  gltf.doc["nodes"] = Json::parse(R"([{}])");
  std::string error;
  const auto doc = gltf.Parse(error);
  ASSERT_TRUE(doc) << error;
  EXPECT_EQ(platform::DefaultSceneIndex(*doc), -1);
  // With a single scene, 1 is the first index past the end.
  for (int index : {-1, 1, 1000}) {
    // Cleared so that the message compared below comes from this round and not from the one
    // before.
    error.clear();
    EXPECT_FALSE(platform::BuildGltfScene(*doc, index, error));
    EXPECT_EQ(error, "invalid scene index");
  }
}

TEST(GltfLoader, CyclesSharedNodesAndBadIndicesAreRefused) {
  // The third row has no cycle: node 2 is a child of both 0 and 1. It is refused all the same,
  // because each node may have just one place in the tree.
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"children": [0]}])", "reached twice"},
      {R"([{"children": [1]}, {"children": [0]}])", "reached twice"},
      {R"([{"children": [1, 2]}, {"children": [2]}, {}])", "reached twice"},
      {R"([{"children": [7]}])", "node 7 does not exist"},
      {R"([{"mesh": 5}])", "mesh 5 does not exist"},
  };
  for (const auto& [nodes, message] : cases) {
    TestGltf gltf;
    gltf.doc["nodes"] = Json::parse(nodes);
    EXPECT_NE(gltf.Error().find(message), std::string::npos) << nodes << ": " << gltf.Error();
  }
  TestGltf deep;  // a chain deeper than the scene graph should ever have to walk
  // Node i names node i + 1 as its child, so nodes 0 to 99 form one chain that leads to node 100.
  for (int i = 0; i < 100; ++i) deep.doc["nodes"].push_back({{"children", {i + 1}}});
  // The leaf at the end of the chain. Without it node 99 would name a child that does not exist,
  // and the document would be wrong for a second reason besides its depth.
  deep.doc["nodes"].push_back(Json::object());
  EXPECT_NE(deep.Error().find("nested deeper"), std::string::npos);
}

// --- transforms ----------------------------------------------------------------------------

glm::mat4 LocalMatrix(Node& node) {
  // The local matrix is read after this call, which has to bring it up to date with the node's
  // transform first.
  platform::UpdateWorldTransforms(node);
  return node.local;
}

// Compares entry by entry with an absolute tolerance, since a transform that has been through
// quaternions or a matrix comes back with rounding errors. Glm matrices are indexed by column
// first, so the message gives column, then row.
void ExpectNear(const glm::mat4& a, const glm::mat4& b, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r)
      EXPECT_NEAR(a[c][r], b[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
  }
}

// Each rotation is loaded twice, once as separate translation, rotation and scale and once as the
// finished matrix, and both nodes must end up with the same local transform. The scale differs on
// each axis, so mixed-up axes would show.
TEST(GltfLoader, RotationsAndMatricesGiveTheSameLocalTransform) {
  const glm::quat rotations[] = {
      glm::quat(1, 0, 0, 0),
      glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3))),
      glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0)),  // gimbal lock, both ways
      glm::angleAxis(-glm::half_pi<float>(), glm::vec3(0, 1, 0)),
      glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0)) *
          glm::angleAxis(0.3f, glm::vec3(1, 0, 0)),
      glm::angleAxis(3.0f, glm::normalize(glm::vec3(-1, 0.2f, 0.5f))),
  };
  for (const glm::quat& q : rotations) {
    const glm::vec3 t(1, -2, 3), s(2, 0.5f, 1.5f);
    // Scale is applied first, then rotation, then translation, which is the order glTF defines for
    // a node.
    const glm::mat4 expected =
        glm::translate(glm::mat4(1), t) * glm::mat4_cast(q) * glm::scale(glm::mat4(1), s);
    TestGltf trs;
    // glTF stores a quaternion with w last, while the glm constructor used above takes w first.
    // The identity, glm::quat(1, 0, 0, 0), is therefore written as [0, 0, 0, 1].
    trs.doc["nodes"] = {{{"translation", {t.x, t.y, t.z}},
                         {"rotation", {q.x, q.y, q.z, q.w}},
                         {"scale", {s.x, s.y, s.z}}}};
    TestGltf matrix;
    // Both glm and glTF store matrices column by column, so the 16 floats can be copied in memory
    // order without transposing.
    matrix.doc["nodes"] = {{{"matrix", std::vector<float>(&expected[0][0], &expected[0][0] + 16)}}};
    for (TestGltf* gltf : {&trs, &matrix}) {
      const NodePtr root = gltf->Build();
      ASSERT_TRUE(root);
      ExpectNear(LocalMatrix(*root->children[0]), expected, gltf == &trs ? "TRS" : "matrix");
    }
  }
}

TEST(GltfLoader, MatricesThatAreNotTranslationRotationScaleAreRefused) {
  // Stored by columns, so the second column is (0.5, 1, 0). Its dot product with the first, (1, 0,
  // 0), is 0.5 instead of 0, and no rotation with scale gives axes that are not perpendicular.
  const std::vector<float> sheared = {1, 0, 0, 0, 0.5f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The 1 at position 11 is the bottom entry of the third column. That row must be 0, 0, 0, 1 for
  // a matrix made of translation, rotation and scale.
  const std::vector<float> projective = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1};
  for (const auto& m : {sheared, projective}) {
    TestGltf gltf;
    gltf.doc["nodes"] = {{{"matrix", m}}};
    EXPECT_NE(gltf.Error().find("not a translation, rotation and scale"), std::string::npos);
  }
  TestGltf mirrored;  // a negative scale is still translation, rotation and scale
  mirrored.doc["nodes"] = {{{"matrix", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}};
  EXPECT_EQ(mirrored.Error(), "");
}

// Both numbers are valid JSON and fit a double, but a float ends near 3.4e38, so narrowing them
// would give infinity. Node transforms and material factors are both covered.
TEST(GltfLoader, NumbersBeyondFloatRangeAreRefused) {
  TestGltf node;
  node.doc["nodes"] = Json::parse(R"([{"translation": [1e300, 0, 0]}])");
  EXPECT_NE(node.Error().find("not a finite float"), std::string::npos) << node.Error();
  std::string error;
  LoadMaterial(R"({"pbrMetallicRoughness": {"roughnessFactor": -1e39}})", &error);
  EXPECT_NE(error.find("not a finite float"), std::string::npos) << error;
}

// --- geometry ------------------------------------------------------------------------------

TEST(GltfLoader, IndexedTrianglesKeepTheirDataAndBounds) {
  TestGltf gltf;
  const std::vector<glm::vec3> positions = {{0, 0, 0}, {2, 0, 0}, {2, 3, 0}, {0, 3, -1}};
  const std::vector<glm::vec3> normals(4, glm::vec3(0, 0, 1));
  const std::vector<glm::vec2> uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const int p = gltf.AddPositions(positions);
  // The sizes are in bytes: four normals of 12 bytes make 48, and four texture coordinates of 8
  // bytes make 32 on the next line.
  const int n = gltf.AddAccessor(normals.data(), 48, 5126, 4, "VEC3");
  const int t = gltf.AddAccessor(uvs.data(), 32, 5126, 4, "VEC2");
  const int i = gltf.AddIndices({0, 1, 2, 0, 2, 3});
  gltf.doc["meshes"] = {
      {{"primitives",
        {{{"attributes", {{"POSITION", p}, {"NORMAL", n}, {"TEXCOORD_0", t}}}, {"indices", i}}}}}};
  gltf.doc["nodes"] = {{{"mesh", 0}}};
  const NodePtr root = gltf.Build();
  ASSERT_TRUE(root);
  // The geometry is borrowed from the tree, so root has to stay alive for the checks below.
  const Geometry& g = *root->children[0]->geometry;
  EXPECT_EQ(g.primitive, Geometry::Primitive::Triangles);
  EXPECT_EQ(g.positions, positions);
  EXPECT_EQ(g.normals, normals);
  EXPECT_EQ(g.uvs, uvs);
  // The indices were stored with 16 bits and come back widened to 32.
  EXPECT_EQ(g.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
  // The accessors written here carry no min or max, so the bounds have to come from the positions,
  // axis by axis. The -1 is the z of the fourth vertex alone.
  EXPECT_EQ(g.boundsMin, glm::vec3(0, 0, -1));
  EXPECT_EQ(g.boundsMax, glm::vec3(2, 3, 0));
}

// The edges (1, 0, 0) and (0, 1, 0) have the cross product (0, 0, 1), which all three vertices
// must get. A mesh without indices stays without them.
TEST(GltfLoader, MissingNormalsAreComputedFlatPerTriangle) {
  TestGltf gltf;
  gltf.AddMesh(1);
  gltf.doc["nodes"] = {{{"mesh", 0}}};
  const NodePtr root = gltf.Build();
  ASSERT_TRUE(root);
  const Geometry& g = *root->children[0]->geometry;
  ASSERT_EQ(g.positions.size(), 3u);
  EXPECT_TRUE(g.indices.empty());
  EXPECT_EQ(g.normals, std::vector<glm::vec3>(3, glm::vec3(0, 0, 1)));  // counter-clockwise from +Z
}

TEST(GltfLoader, StripsAndFansBecomeTriangleListsWithTheSameWinding) {
  // Five vertices give three triangles either way. In the strip the second triangle would run 1,
  // 2, 3 and face backwards, so its first two indices are swapped to 2, 1, 3.
  const std::pair<int, std::vector<uint32_t>> cases[] = {
      {5, {0, 1, 2, 2, 1, 3, 2, 3, 4}},  // strip: every other triangle flipped back
      {6, {0, 1, 2, 0, 2, 3, 0, 3, 4}},  // fan around the first vertex
  };
  for (const auto& [mode, expected] : cases) {
    TestGltf gltf;
    const int p = gltf.AddPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 2, 0}});
    // Normals are supplied so that none have to be computed and the test deals with the indices
    // alone.
    const int n = gltf.AddPositions(std::vector<glm::vec3>(5, glm::vec3(0, 0, 1)));
    const int i = gltf.AddIndices({0, 1, 2, 3, 4});
    gltf.doc["meshes"] = {
        {{"primitives",
          {{{"attributes", {{"POSITION", p}, {"NORMAL", n}}}, {"indices", i}, {"mode", mode}}}}}};
    gltf.doc["nodes"] = {{{"mesh", 0}}};
    const NodePtr root = gltf.Build();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->children[0]->geometry->indices, expected) << "mode " << mode;
  }
}

// The primitive that cannot be drawn leaves an empty group in its place instead of vanishing, so
// the children still line up with the mesh's primitives. Its triangle neighbour loads as usual.
TEST(GltfLoader, PointsAndLinesAreNeverDrawnAsTriangles) {
  for (int mode : {0, 1, 2, 3}) {
    TestGltf gltf;
    gltf.AddMesh(2);
    // Changes just the first of the two primitives; the second has no mode and so remains a
    // triangle list.
    gltf.doc["meshes"][0]["primitives"][0]["mode"] = mode;
    gltf.doc["nodes"] = {{{"name", "a"}, {"mesh", 0}}};
    const NodePtr root = gltf.Build();
    ASSERT_TRUE(root);
    EXPECT_EQ(Shape(*root), ":G(a:G(:G,:M))") << "mode " << mode;
  }
}

TEST(GltfLoader, SparseAccessorsOverrideTheirBase) {
  TestGltf gltf;
  const int base = gltf.AddPositions({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  // Names the one element to replace, the third vertex. The view's two bytes are padded to four,
  // so with 36 bytes of positions before it the values view starts at 40, not 38.
  const uint16_t which[] = {2};
  const glm::vec3 value(5, 6, 7);
  const int indicesView = gltf.AddView(which, 2);
  const int valuesView = gltf.AddView(&value, 12);
  // The accessor keeps its buffer view, which supplies the elements the sparse part does not name.
  gltf.doc["accessors"][base]["sparse"] = {
      {"count", 1},
      {"indices", {{"bufferView", indicesView}, {"componentType", 5123}}},
      {"values", {{"bufferView", valuesView}}}};
  gltf.doc["meshes"] = {{{"primitives", {{{"attributes", {{"POSITION", base}}}}}}}};
  gltf.doc["nodes"] = {{{"mesh", 0}}};
  const NodePtr root = gltf.Build();
  ASSERT_TRUE(root);
  // The base data says (0, 1, 0) for this vertex, so the value can only have come from the sparse
  // part.
  EXPECT_EQ(root->children[0]->geometry->positions[2], value);
}

TEST(GltfLoader, DataOutsideItsRangeIsRefusedNotRead) {
  struct Case {
    const char* what;
    // Changes a one-triangle document that is valid until then. It runs before the buffer entry is
    // written, so any data it adds is still included.
    std::function<void(TestGltf&)> spoil;
    const char* message;
  };
  // Accessor 0 and view 0 hold the triangle's three positions, 36 bytes in all. A count of 4 needs
  // 48 bytes, an offset of 4 ends at byte 40, and a stride of 8 is less than the 12 bytes of one
  // position. The messages are matched as substrings.
  const Case cases[] = {
      {"index past the vertices",
       [](TestGltf& g) {
         g.doc["meshes"][0]["primitives"][0]["indices"] = g.AddIndices({0, 1, 3});
       },
       "index 3 at position 2 is outside its 3 vertices"},
      {"accessor past its view", [](TestGltf& g) { g.doc["accessors"][0]["count"] = 4; },
       "runs past the end of buffer view"},
      {"accessor offset past its view",
       [](TestGltf& g) { g.doc["accessors"][0]["byteOffset"] = 4; },
       "runs past the end of buffer view"},
      {"view past its buffer", [](TestGltf& g) { g.doc["bufferViews"][0]["byteLength"] = 4000; },
       "runs past the end of buffer 0"},
      {"huge view offset",
       [](TestGltf& g) { g.doc["bufferViews"][0]["byteOffset"] = 18446744073709551000ull; },
       "runs past the end of buffer 0"},
      {"stride under an element", [](TestGltf& g) { g.doc["bufferViews"][0]["byteStride"] = 8; },
       "smaller than an element"},
      {"counts disagree",
       [](TestGltf& g) {
         // Two good normals, so that their number is the sole thing wrong.
         const int n = g.AddPositions({{0, 0, 1}, {0, 0, 1}});
         g.doc["meshes"][0]["primitives"][0]["attributes"]["NORMAL"] = n;
       },
       "NORMAL has 2 elements where POSITION has 3"},
      {"positions of the wrong type", [](TestGltf& g) { g.doc["accessors"][0]["type"] = "VEC2"; },
       "POSITION: accessor 0 is VEC2"},
      {"no positions",
       [](TestGltf& g) {
         // Accessor 0 exists and has a type that fits normals, which leaves the absent POSITION as
         // the reason to refuse.
         g.doc["meshes"][0]["primitives"][0]["attributes"] = {{"NORMAL", 0}};
       },
       "has no POSITION"},
      {"sparse index past the count",
       [](TestGltf& g) {
         // Valid elements are 0 to 2, so 3 is the first index past the end. The values view is
         // long enough for the one element.
         const uint16_t which[] = {3};
         g.doc["accessors"][0]["sparse"] = {
             {"count", 1},
             {"indices", {{"bufferView", g.AddView(which, 2)}, {"componentType", 5123}}},
             {"values", {{"bufferView", 0}}}};
       },
       "sparse index 3 is out of range"},
      {"accessor without data", [](TestGltf& g) { g.doc["accessors"][0].erase("bufferView"); },
       "neither a buffer view nor sparse"},
      {"too many elements",
       [](TestGltf& g) {
         // With no buffer view and an empty sparse part, no stored data limits the count, so the
         // loader's own limit has to stop it. 2^30 positions of 12 bytes would take 12 GiB.
         g.doc["accessors"][0].erase("bufferView");
         g.doc["accessors"][0]["count"] = 1u << 30;
         g.doc["accessors"][0]["sparse"] = {
             {"count", 0},
             {"indices", {{"bufferView", 0}, {"componentType", 5123}}},
             {"values", {{"bufferView", 0}}}};
       },
       "more elements than a model may have"},
  };
  for (const Case& c : cases) {
    TestGltf gltf;
    gltf.AddMesh(1);
    gltf.doc["nodes"] = {{{"mesh", 0}}};
    c.spoil(gltf);
    const std::string error = gltf.Error();
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
}

// --- materials -----------------------------------------------------------------------------

TEST(GltfLoader, MaterialSettingsAndTheirDefaults) {
  // One material in JSON and the values it must load as, including those the JSON leaves out.
  struct Case {
    const char* json;
    Material::Kind kind;
    glm::vec4 base;
    float metallic, roughness;
    glm::vec3 emissive;
    bool transparent, doubleSided;
  };
  using K = Material::Kind;
  const glm::vec4 white(1);
  // Two defaults depend on textures and differ from those of the format. Without a factor,
  // metallic is 0, or 1 if there is a metallic-roughness texture; emissive is black, or white if
  // there is an emissive texture. Just BLEND makes a material transparent, MASK does not. The
  // emissive strength extension changes the kind to Standard but adds no emissive colour by
  // itself.
  const Case cases[] = {
      {R"({"pbrMetallicRoughness": {}})", K::MetallicRoughness, white, 0, 1, glm::vec3(0), false,
       false},
      {R"({"pbrMetallicRoughness": {"metallicRoughnessTexture": {"index": 0}}})",
       K::MetallicRoughness, white, 1, 1, glm::vec3(0), false, false},
      {R"({"pbrMetallicRoughness": {}, "emissiveTexture": {"index": 0}})", K::MetallicRoughness,
       white, 0, 1, glm::vec3(1), false, false},
      {R"({"pbrMetallicRoughness": {"baseColorFactor": [0.1, 0.2, 0.3, 0.4], "metallicFactor": 0.5, "roughnessFactor": 0.25,
           "metallicRoughnessTexture": {"index": 0}}, "emissiveFactor": [0.5, 0.6, 0.7], "emissiveTexture": {"index": 0},
           "alphaMode": "BLEND", "doubleSided": true})",
       K::MetallicRoughness,
       {0.1f, 0.2f, 0.3f, 0.4f},
       0.5f,
       0.25f,
       {0.5f, 0.6f, 0.7f},
       true,
       true},
      {R"({"pbrMetallicRoughness": {}, "alphaMode": "MASK"})", K::MetallicRoughness, white, 0, 1,
       glm::vec3(0), false, false},
      {R"({"pbrMetallicRoughness": {}, "extensions": {"KHR_materials_unlit": {}}})", K::Unlit,
       white, 0, 1, glm::vec3(0), false, false},
      {R"({"pbrMetallicRoughness": {}, "extensions": {"KHR_materials_emissive_strength": {"emissiveStrength": 2}}})",
       K::Standard, white, 0, 1, glm::vec3(0), false, false},
  };
  for (const Case& c : cases) {
    const auto m = LoadMaterial(c.json);
    ASSERT_TRUE(m) << c.json;
    EXPECT_EQ(m->kind, c.kind) << c.json;
    // Colours are compared exactly, so a JSON number narrowed to float has to equal the same
    // literal written as a float.
    EXPECT_EQ(m->baseColorFactor, c.base) << c.json;
    EXPECT_FLOAT_EQ(m->metallicFactor, c.metallic) << c.json;
    EXPECT_FLOAT_EQ(m->roughnessFactor, c.roughness) << c.json;
    EXPECT_EQ(m->emissiveColor, c.emissive) << c.json;
    EXPECT_EQ(m->transparent, c.transparent) << c.json;
    EXPECT_EQ(m->doubleSided, c.doubleSided) << c.json;
  }
}

TEST(GltfLoader, MaterialWithoutMetallicRoughnessBlockIsRefusedWhereUsed) {
  std::string error;
  LoadMaterial(R"({"name": "plain", "emissiveFactor": [1, 0, 0]})", &error);
  EXPECT_EQ(error, "PbrMetallicRoughness not supplied");
  // A block that is not an object counts as absent and gives the same message.
  LoadMaterial(R"({"pbrMetallicRoughness": 3})", &error);
  EXPECT_EQ(error, "PbrMetallicRoughness not supplied");

  TestGltf unused;  // a file may carry one as long as the scene does not use it
  unused.AddMesh(1);
  unused.doc["nodes"] = {{{"mesh", 0}}};
  unused.doc["materials"] = {{{"name", "plain"}}};
  EXPECT_EQ(unused.Error(), "");
}

TEST(GltfLoader, PrimitivesWithoutMaterialShareOneDefault) {
  TestGltf gltf;
  gltf.AddMesh(2);
  gltf.doc["nodes"] = {{{"mesh", 0}}};
  const NodePtr root = gltf.Build();
  ASSERT_TRUE(root);
  // A reference into the tree, which root keeps alive until the end of the test.
  const auto& a = root->children[0]->children[0]->materials.at(0);
  EXPECT_EQ(a->kind, Material::Kind::MetallicRoughness);
  EXPECT_EQ(a->baseColorFactor, glm::vec4(1));
  EXPECT_FLOAT_EQ(a->metallicFactor, 0.0f);
  EXPECT_FLOAT_EQ(a->roughnessFactor, 1.0f);
  // Compares the pointers, not the contents: both primitives hold the same material object, so a
  // change made through one shows on the other.
  EXPECT_EQ(root->children[0]->children[1]->materials.at(0), a);
}

// Textures 0 and 1 are separate entries with the same image and sampler, so they must load as one
// object. Texture 2 uses the same image without a sampler and must stay apart, since its filter
// and wrap settings differ.
TEST(GltfLoader, TexturesAreSharedPerImageAndSampler) {
  TestGltf gltf;
  gltf.AddMesh(3, "", 0);
  // AddMesh gave all three primitives material 0; this gives each its own, so that primitive,
  // material and texture have the same number.
  for (int m = 0; m < 3; ++m) gltf.doc["meshes"][0]["primitives"][m]["material"] = m;
  gltf.doc["nodes"] = {{{"mesh", 0}}};
  gltf.doc["images"] = {{{"uri", kPixelPng}}};
  // The checks below show what the codes stand for: 9728 nearest, 9729 linear, 33071 clamp to edge
  // and 33648 mirrored repeat.
  gltf.doc["samplers"] =
      Json::parse(R"([{"magFilter": 9728, "minFilter": 9729, "wrapS": 33071, "wrapT": 33648}])");
  gltf.doc["textures"] =
      Json::parse(R"([{"source": 0, "sampler": 0}, {"source": 0, "sampler": 0}, {"source": 0}])");
  gltf.doc["materials"] =
      Json::parse(R"([{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}},
      {"pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}}, {"pbrMetallicRoughness": {"baseColorTexture": {"index": 2}}}])");
  const NodePtr root = gltf.Build();
  ASSERT_TRUE(root);
  const auto texture = [&](int m) {
    // Three primitives make the node a group with one child each, so child m carries material m.
    return root->children[0]->children[size_t(m)]->materials[0]->baseColorTexture;
  };
  ASSERT_TRUE(texture(0));
  EXPECT_EQ(texture(0), texture(1));
  EXPECT_NE(texture(0), texture(2));
  EXPECT_EQ(texture(0)->width, 1);
  // One pixel takes four bytes, red, green, blue and alpha.
  EXPECT_EQ(texture(0)->rgba.size(), 4u);
  EXPECT_EQ(texture(0)->magFilter, platform::Texture::Filter::Nearest);
  EXPECT_EQ(texture(0)->minFilter, platform::Texture::Filter::Linear);
  EXPECT_EQ(texture(0)->wrapS, platform::Texture::Wrap::ClampToEdge);
  EXPECT_EQ(texture(0)->wrapT, platform::Texture::Wrap::MirroredRepeat);
  // Without a sampler both the image and the wrap mode still work, and repeat is the default.
  EXPECT_EQ(texture(2)->wrapS, platform::Texture::Wrap::Repeat);
}

// --- what the parser refuses ----------------------------------------------------------------

// A PNG whose header claims a size; nothing past the header is needed to refuse it.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
  // The signature, then the start of the IHDR chunk: its length, 13, and its type.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                              0,    0,   0,   13,  'I',  'H',  'D',  'R'};
  for (uint32_t v : {width, height}) {
    // PNG numbers have the most significant byte first, so 10000, or 0x2710, becomes 00 00 27 10.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(uint8_t(v >> shift));
  }
  // The last five of the 13 header bytes, then four zeros where the chunk's checksum belongs. The
  // checksum is not computed, so this is no complete image.
  png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
  return png;
}

TEST(GltfLoader, PngWithAnEmptyDataChunkLoads) {
  std::vector<uint8_t> png = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x18,
      0x57, 0x63, 0xf8, 0xcf, 0xf0, 0x1f, 0x00, 0x04, 0x00, 0x01, 0xff, 0x88, 0xd0, 0xfd,
      0xcc, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // A whole chunk with no data: a length of zero, the type and the checksum, 12 bytes together.
  const uint8_t emptyData[] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xaf, 0x06, 0x1e};
  // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25, so 33 is where the next
  // chunk begins.
  png.insert(png.begin() + 33, std::begin(emptyData), std::end(emptyData));  // after IHDR
  std::string error;
  const auto doc =
      platform::ParseGltfText(R"({"asset": {"version": "2.0"}, "images": [{"uri": "image.png"}]})",
                              {{"image.png", png}}, error);
  // Images are read while parsing, so no scene is needed to find out whether one is accepted.
  EXPECT_TRUE(doc) << error;
}

TEST(GltfLoader, MalformedDocumentsGiveAnError) {
  // The binary header needs an explicit length, as its zero bytes would end a plain literal early.
  // Brackets are balanced, so depth is the reason for refusal. The 9000 x 1 image has few pixels
  // but is still too wide. Adding 8 to the offset 18446744073709551615 would wrap round to 7 in 64
  // bits and look in range, and 4294967296 cut to 32 bits would be index 0.
  const std::pair<std::string, const char*> cases[] = {
      {"", "invalid JSON"},
      {"[1, 2]", "not a JSON object"},
      {R"({"asset": {"version": "2.0"}, )", "invalid JSON"},
      {std::string("glTF\x02\0\0\0", 8), "binary glTF"},
      {std::string(10000, '[') + std::string(10000, ']'), "nested deeper"},
      {R"({"asset": {"version": "2.0"}, "extras": )" + std::string(70, '[') + std::string(70, ']') +
           "}",
       "nested deeper"},
      {R"({"scenes": []})", "asset"},
      {R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 4}]})", "buffer 0 has no uri"},
      {R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 4, "uri": "data:application/octet-stream;base64,AAA="}]})",
       "holds 2 bytes in its data URI but its byteLength is 4"},
      {R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 4, "uri": "mesh.bin"}]})",
       "File size mismatch"},
      {R"({"asset": {"version": "2.0"}, "images": [{"uri": "absent.png"}]})",
       "image 0 could not be read"},
      {R"({"asset": {"version": "2.0"}, "images": [{"uri": "huge.png"}]})",
       "image 0 is 10000 x 10000 pixels"},
      {R"({"asset": {"version": "2.0"}, "images": [{"uri": "wide.png"}]})",
       "image 0 is 9000 x 1 pixels"},
      {R"({"asset": {"version": "2.0"}, "images": [{"uri": "data:image/png;base64,AAAA"}]})",
       "not a PNG or JPEG"},
      {R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 8, "uri": "mesh.bin"}],
          "bufferViews": [{"buffer": 0, "byteOffset": 4, "byteLength": 8}], "images": [{"bufferView": 0, "mimeType": "image/png"}]})",
       "runs past the end of its buffer"},
      {R"({"asset": {"version": "2.0"}, "buffers": [{"byteLength": 8, "uri": "mesh.bin"}],
          "bufferViews": [{"buffer": 0, "byteOffset": 18446744073709551615, "byteLength": 8}], "images": [{"bufferView": 0, "mimeType": "image/png"}]})",
       "runs past the end of its buffer"},
      {R"({"asset": {"version": "2.0"}, "images": [{"bufferView": 4294967296, "mimeType": "image/png"}]})",
       "not a valid index"},
  };
  // The file mesh.bin has 8 bytes, which the case with a byteLength of 4 must notice. The name
  // absent.png is left out on purpose.
  const platform::GltfFiles files = {{"mesh.bin", std::vector<uint8_t>(8)},
                                     {"huge.png", PngHeader(10000, 10000)},
                                     {"wide.png", PngHeader(9000, 1)}};
  for (const auto& [text, message] : cases) {
    std::string error;
    // The text is cut for the message because the nested case alone is 20000 characters long.
    EXPECT_FALSE(platform::ParseGltfText(text, files, error)) << text.substr(0, 200);
    EXPECT_NE(error.find(message), std::string::npos) << text.substr(0, 200) << "\n -> " << error;
  }
}

// --- URIs on disk ---------------------------------------------------------------------------

class GltfUris : public ::testing::Test {
 protected:
  // <tmp>/outside.bin next to the model folder <tmp>/model/, which holds model.gltf + data and
  // links to outside.bin (absolute and relative) and to the folder <tmp>/elsewhere/.
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root_ = std::filesystem::temp_directory_path() /
            ("coilrun_gltf_uris_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run may have left behind, since creating a link fails if its name is
    // already taken.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "model" / "sub");
    std::filesystem::create_directories(root_ / "elsewhere");
    for (const auto& path :
         {root_ / "outside.bin", root_ / "model" / "in.bin", root_ / "model" / "sub" / "in.bin",
          root_ / "model" / "with space.bin", root_ / "elsewhere" / "in.bin"}) {
      // Twelve bytes, the byteLength ParseWithBufferUri declares; another size would fail as a
      // mismatch. The temporary stream closes at the end of the statement, so the file is complete
      // before it is used.
      std::ofstream(path, std::ios::binary) << std::string(12, '\0');
    }
    std::filesystem::create_symlink(root_ / "outside.bin", root_ / "model" / "link.bin");
    // A relative target is resolved from the folder the link is in, so this leads from model/ up
    // to outside.bin.
    std::filesystem::create_symlink("../outside.bin", root_ / "model" / "relative_link.bin");
    std::filesystem::create_symlink(root_ / "elsewhere", root_ / "model" / "linked_folder");
  }
  // Removing the tree deletes the links themselves and does not follow them.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Parses a model whose one buffer has this URI; the error, or empty on success.
  std::string ParseWithBufferUri(const std::string& uri) {
    // Rewrites model.gltf on each call, so one test can try many URIs in the same folder. The
    // document has no scenes or nodes, because buffers are read while parsing.
    const Json doc = {{"asset", {{"version", "2.0"}}},
                      {"buffers", {{{"uri", uri}, {"byteLength", 12}}}}};
    std::ofstream(root_ / "model" / "model.gltf") << doc.dump();
    std::string error;
    const auto parsed = platform::ParseGltfFile((root_ / "model" / "model.gltf").string(), error);
    // Holds for each URI tried: a document comes back exactly when the error is empty.
    EXPECT_EQ(bool(parsed), error.empty());
    return error;
  }

  // Set in SetUp, separately for each test.
  std::filesystem::path root_;
};

TEST_F(GltfUris, RelativePathsInsideTheFolderAreRead) {
  // Confinement is judged by the URI, not by where a link leads: link.bin and linked_folder point
  // outside the model folder and are still read. The %20 is decoded before the file is looked up.
  for (const char* uri : {"in.bin", "./in.bin", "sub/in.bin", "with%20space.bin", "link.bin",
                          "relative_link.bin", "linked_folder/in.bin"}) {
    EXPECT_EQ(ParseWithBufferUri(uri), "") << uri;
  }
}

TEST_F(GltfUris, AModelReachedThroughALinkReadsBesideTheLink) {
  // A link farm: every file a link into the real folder, URIs resolved in the farm's folder.
  ParseWithBufferUri("in.bin");
  const std::filesystem::path farm = root_ / "farm";
  std::filesystem::create_directories(farm);
  std::filesystem::create_symlink(root_ / "model" / "model.gltf", farm / "model.gltf");
  std::filesystem::create_symlink("../model/in.bin", farm / "in.bin");
  std::string error;
  EXPECT_TRUE(platform::ParseGltfFile((farm / "model.gltf").string(), error)) << error;
}

TEST_F(GltfUris, PathsOutOfTheFolderAndOtherSchemesAreRefused) {
  // The file outside.bin exists and has the right size, so the refusals that name it come from the
  // URI rules and not from a missing file. Percent codes are decoded before the check for "..",
  // and a backslash separates path parts like a slash. A drive letter reads as a scheme.
  const std::pair<std::string, const char*> cases[] = {
      {"../outside.bin", "\"..\""},
      {"sub/../../outside.bin", "\"..\""},
      {"sub/../in.bin", "\"..\""},  // inside after all, but ".." is never followed
      {"%2e%2e/outside.bin", "\"..\""},
      {"..\\outside.bin", "\"..\""},
      {(root_ / "outside.bin").string(), "absolute path"},
      {"http://example.com/in.bin", "scheme"},
      {"file:///etc/passwd", "scheme"},
      {"C:/in.bin", "scheme"},
      {"data:text/plain,hello", "data URI"},
  };
  for (const auto& [uri, message] : cases) {
    const std::string error = ParseWithBufferUri(uri);
    // Both the refusal and its reason are checked, so a URI turned down by the wrong rule fails as
    // well.
    EXPECT_NE(error.find("refused"), std::string::npos) << uri << " -> " << error;
    EXPECT_NE(error.find(message), std::string::npos) << uri << " -> " << error;
  }
}

TEST_F(GltfUris, MissingFilesAndFoldersAreErrors) {
  // A missing buffer file and an unreadable model file give different messages. A folder passed as
  // the model counts as unreadable.
  EXPECT_NE(ParseWithBufferUri("absent.bin").find("File not found"), std::string::npos);
  std::string error;
  EXPECT_FALSE(platform::ParseGltfFile((root_ / "absent.gltf").string(), error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
  EXPECT_FALSE(platform::ParseGltfFile((root_ / "model").string(), error));
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

}  // namespace
