// The model operations on real files: loading and its report line, the stops on a bad file,
// tinting and giving a copy its own material; and the committed snake models themselves.
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/diag.hpp"
#include "presentation/models.hpp"

namespace {

using platform::Material;
using platform::Node;
using platform::NodePtr;

const std::string kData = std::string(COILRUN_TEST_DATA) + "/gltf/";
const std::string kAssets = std::string(COILRUN_SOURCE_DIR) + "/assets/mesh/snake/";
// Built from kData, so it has to stay below it: these globals are initialised from top to bottom.
const std::string kBoxTextured = kData + "corpus/gltf-valid/BoxTextured/BoxTextured.gltf";

// Captures the diagnostic lines for as long as it lives.
class CapturedOutput {
 public:
  CapturedOutput() { platform::SetDiagnosticStream(&stream_); }
  // Only one capture can be active at a time: this sets the stream to null, not back to an earlier
  // one. It does so before stream_ is destroyed.
  ~CapturedOutput() { platform::SetDiagnosticStream(nullptr); }
  std::string Text() const { return stream_.str(); }

 private:
  std::ostringstream stream_;
};

// Follows root, first child, first grandchild, first material, the place that tinting changes. A
// missing level makes at() throw, which fails the test instead of reading past the end.
Material& FirstMaterial(Node& model) {
  return *model.children.at(0)->children.at(0)->materials.at(0);
}

// --- loading -------------------------------------------------------------------------------

TEST(Models, LoadModelScalesTheRootAndReportsTheSceneName) {
  const std::pair<std::string, std::string> cases[] = {
      {kAssets + "head.gltf", "Loaded model: SnakeHead\n"},
      {kAssets + "body.gltf", "Loaded model: SnakeBody\n"},
      {kAssets + "tail.gltf", "Loaded model: SnakeTail\n"},
      {kData + "no_default_scene.gltf", "Loaded model: \n"},  // scene 0 is unnamed
  };
  for (const auto& [file, line] : cases) {
    // Made anew for each file, so the whole output must be that one line.
    CapturedOutput output;
    const NodePtr model = coilrun::LoadModel(file, 15.0f);
    EXPECT_EQ(output.Text(), line) << file;
    EXPECT_EQ(model->scale, glm::vec3(15.0f)) << file;
    EXPECT_EQ(model->parent, nullptr);
  }
}

TEST(Models, LoadTintableModelAcceptsBothTintableLayouts) {
  for (const std::string& file : {kAssets + "body.gltf", kAssets + "tail.gltf", kBoxTextured}) {
    CapturedOutput output;
    const NodePtr model = coilrun::LoadTintableModel(file, 2.0f);
    EXPECT_EQ(coilrun::TintableShapeError(*model), "") << file;
    EXPECT_EQ(output.Text().rfind("Loaded model: ", 0), 0u) << file;
  }
}

using ModelsDeathTest = ::testing::Test;

TEST_F(ModelsDeathTest, AFileThatCannotBeLoadedStopsTheProgramWithItsError) {
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { coilrun::LoadModel(kData + "absent.gltf", 15); },
       "^Error loading gltf: cannot read .*absent.gltf"},
      {[] {
         coilrun::LoadModel(kData + "corpus/gltf-invalid/base/data/json/invalid_syntax.gltf", 15);
       },
       "^Error loading gltf: invalid JSON"},
      {[] { coilrun::LoadModel(kData + "bad_scene_index.gltf", 15); },
       "^Error loading scene: invalid scene index\n$"},
      {[] { coilrun::LoadModel(kData + "no_pbr_block.gltf", 15); },
       "^Error loading scene: PbrMetallicRoughness not supplied\n$"},
      {[] { coilrun::LoadTintableModel(kData + "corpus/gltf-valid/Triangle/Triangle.gltf", 15); },
       "^Error loading scene: .*Triangle.gltf: cannot be tinted: the scene's first node has no "
       "child"},
  };
  for (const auto& [load, message] : cases) {
    // The load runs in a child process, so its exit with code 1 does not end the test run. The
    // message is a regular expression matched against what the child wrote to stderr.
    EXPECT_EXIT(load(), ::testing::ExitedWithCode(1), message);
  }
}

TEST(Models, TintableShapeNeedsATriangleMeshWithAMetallicRoughnessMaterialFirst) {
  // Builds the smallest tree that can be tinted, root, top and mesh, and lets each case spoil one
  // property. The geometry is there for the Group case too, so only the node kind can cause that
  // refusal.
  const auto model = [](platform::NodeKind kind, bool lines, Material::Kind material) {
    NodePtr root = platform::MakeNode();
    NodePtr top = platform::MakeNode();
    NodePtr mesh = platform::MakeNode(kind);
    mesh->geometry = std::make_shared<platform::Geometry>();
    if (lines) mesh->geometry->primitive = platform::Geometry::Primitive::Lines;
    mesh->materials.push_back(std::make_shared<Material>());
    mesh->materials[0]->kind = material;
    platform::AddChild(*top, mesh);
    platform::AddChild(*root, top);
    return root;
  };
  using K = Material::Kind;
  EXPECT_EQ(
      coilrun::TintableShapeError(*model(platform::NodeKind::Mesh, false, K::MetallicRoughness)),
      "");
  EXPECT_NE(
      coilrun::TintableShapeError(*model(platform::NodeKind::Group, false, K::MetallicRoughness)),
      "");
  EXPECT_NE(
      coilrun::TintableShapeError(*model(platform::NodeKind::Mesh, true, K::MetallicRoughness)),
      "");
  EXPECT_NE(coilrun::TintableShapeError(*model(platform::NodeKind::Mesh, false, K::Standard)), "");
  // The last two trees are too shallow: a root without a child, then a child with no mesh below
  // it.
  EXPECT_NE(coilrun::TintableShapeError(*platform::MakeNode()), "");
  NodePtr topOnly = platform::MakeNode();
  platform::AddChild(*topOnly, platform::MakeNode());
  EXPECT_NE(coilrun::TintableShapeError(*topOnly), "");
}

// --- tinting -------------------------------------------------------------------------------

TEST(Models, SetModelColorSetsTheBaseColourWithFullAlphaAndKeepsTheTexture) {
  CapturedOutput quiet;
  const NodePtr model = coilrun::LoadTintableModel(kData + "no_default_scene.gltf", 1);
  // The file's material starts at alpha 0.5, so the alpha of 1 below must come from SetModelColor.
  ASSERT_EQ(FirstMaterial(*model).baseColorFactor.a, 0.5f);
  coilrun::SetModelColor(*model, {0.05f, 0.05f, 0.05f});
  EXPECT_EQ(FirstMaterial(*model).baseColorFactor, glm::vec4(0.05f, 0.05f, 0.05f, 1.0f));

  const NodePtr box = coilrun::LoadTintableModel(kBoxTextured, 1);
  const auto texture = FirstMaterial(*box).baseColorTexture;
  ASSERT_TRUE(texture);
  coilrun::SetModelColor(*box, {1.0f, 0.843f, 0.0f});
  EXPECT_EQ(FirstMaterial(*box).baseColorTexture, texture);  // drawn as texture x colour
  EXPECT_EQ(FirstMaterial(*box).baseColorFactor, glm::vec4(1.0f, 0.843f, 0.0f, 1.0f));
}

TEST(Models, ACopyTintedAfterCloneModelMaterialChangesAloneWithoutItAllChange) {
  CapturedOutput quiet;
  for (const std::string& file : {kAssets + "body.gltf", kAssets + "tail.gltf", kBoxTextured}) {
    SCOPED_TRACE(file);
    const NodePtr body = coilrun::LoadTintableModel(file, 15);
    coilrun::SetModelColor(*body, {1.0f, 0.843f, 0.0f});
    // A copy by value, since the tint of the shared copy further down changes the template's
    // material in place.
    const Material before = FirstMaterial(*body);

    const NodePtr own = platform::CopyTree(*body);
    // CopyTree copies nodes but keeps pointing at the same materials. This call gives the first
    // mesh a material of its own, so it has to come before the copy is tinted.
    coilrun::CloneModelMaterial(*body, *own);
    Material& copied = FirstMaterial(*own);
    EXPECT_NE(&copied, &FirstMaterial(*body));
    EXPECT_EQ(own->children[0]->children[0]->materials.size(), 1u);
    EXPECT_EQ(copied.kind, Material::Kind::MetallicRoughness);
    EXPECT_EQ(copied.baseColorFactor, before.baseColorFactor);
    EXPECT_EQ(copied.metallicFactor, before.metallicFactor);
    EXPECT_EQ(copied.roughnessFactor, before.roughnessFactor);
    EXPECT_EQ(copied.emissiveColor, before.emissiveColor);
    EXPECT_EQ(copied.doubleSided, before.doubleSided);
    EXPECT_EQ(copied.transparent, before.transparent);
    EXPECT_EQ(copied.baseColorTexture, before.baseColorTexture);  // shared, not duplicated
    coilrun::SetModelColor(*own, {0.855f, 0.647f, 0.125f});
    EXPECT_EQ(FirstMaterial(*own).baseColorFactor, glm::vec4(0.855f, 0.647f, 0.125f, 1.0f));
    EXPECT_EQ(FirstMaterial(*body).baseColorFactor, before.baseColorFactor);
    // Any further primitives of the copy keep sharing the template's materials.
    for (size_t i = 1; i < own->children[0]->children.size(); ++i) {
      // The vectors hold shared pointers, so equality means the very same material objects, not
      // equal values.
      EXPECT_EQ(own->children[0]->children[i]->materials,
                body->children[0]->children[i]->materials);
    }

    const NodePtr shared = platform::CopyTree(*body);
    // Without a cloned material the tint reaches the template as well, while own keeps its colour.
    coilrun::SetModelColor(*shared, {1.0f, 0.647f, 0.0f});
    EXPECT_EQ(FirstMaterial(*body).baseColorFactor, glm::vec4(1.0f, 0.647f, 0.0f, 1.0f));
    EXPECT_EQ(FirstMaterial(*own).baseColorFactor, glm::vec4(0.855f, 0.647f, 0.125f, 1.0f));
  }
}

// --- the committed snake models ------------------------------------------------------------

struct MeshStats {
  size_t triangles = 0;
  size_t materials = 0;
  // Reversed extremes, so the first vertex replaces both.
  glm::vec3 lo{1e9f}, hi{-1e9f};
  double volume = 0;      // signed: positive when every closed surface winds outward
  size_t misfacing = 0;   // triangles whose winding disagrees with their vertex normals
  size_t badNormals = 0;  // vertex normals that are not unit length
};

// Adds up the figures of a node and its children. Node transforms are not applied, so bounds and
// volume stay in the mesh's own units and the caller scales them.
void Accumulate(const Node& node, MeshStats& s) {
  if (node.kind == platform::NodeKind::Mesh) {
    const platform::Geometry& g = *node.geometry;
    s.materials += node.materials.size();
    for (const glm::vec3& n : g.normals) s.badNormals += std::abs(glm::length(n) - 1.0f) > 1e-3f;
    const size_t corners = g.indices.empty() ? g.positions.size() : g.indices.size();
    // Written as c + 2 < corners because corners - 2 would wrap round for an empty mesh. Seven
    // corners give two triangles and the spare one is ignored.
    for (size_t c = 0; c + 2 < corners; c += 3) {
      uint32_t i[3];
      for (int k = 0; k < 3; ++k) i[k] = g.indices.empty() ? uint32_t(c + k) : g.indices[c + k];
      const glm::vec3 a = g.positions[i[0]], b = g.positions[i[1]], d = g.positions[i[2]];
      // Only the sign against a normal matters, so the product is not normalised. A triangle
      // without area gives zero and counts as misfacing.
      const glm::vec3 face = glm::cross(b - a, d - a);
      // Signed volume of the tetrahedron from the origin to the triangle; over a closed surface
      // the parts outside it cancel. Corners (1,0,0), (0,1,0), (0,0,1) give 1/6, and the reverse
      // winding gives -1/6.
      s.volume += glm::dot(a, glm::cross(b, d)) / 6.0;
      // Counts corners, so a fully reversed triangle adds three.
      for (int k = 0; k < 3; ++k) s.misfacing += glm::dot(face, g.normals[i[k]]) <= 0.0f;
      ++s.triangles;
    }
    for (const glm::vec3& p : g.positions) s.lo = glm::min(s.lo, p), s.hi = glm::max(s.hi, p);
  }
  for (const NodePtr& child : node.children) Accumulate(*child, s);
}

TEST(Models, SnakeModelsFillOneTileFacingZWithOutwardNormals) {
  struct Case {
    const char* file;
    bool tintable;
  };
  for (const Case c :
       {Case{"head.gltf", false}, Case{"body.gltf", true}, Case{"tail.gltf", true}}) {
    SCOPED_TRACE(c.file);
    CapturedOutput quiet;
    const NodePtr model = coilrun::LoadModel(kAssets + c.file, 15);
    MeshStats s;
    Accumulate(*model, s);
    const glm::vec3 size = (s.hi - s.lo) * 15.0f;  // in tiles, at the game's scale
    // One tile at scale 15 is about 0.067 in the file's units; this length lets segments on
    // neighbouring tiles meet end to end.
    EXPECT_NEAR(size.z, 1.0f, 0.05f);
    EXPECT_LE(size.x, 0.9f);
    EXPECT_LE(size.y, 0.9f);
    // The sum of the bounds is twice the centre, so the tolerance allows 0.025 of a tile off
    // centre.
    EXPECT_NEAR((s.hi.z + s.lo.z) * 15.0f, 0.0f, 0.05f);  // centred on its origin along Z
    EXPECT_GE(s.triangles, 200u);
    EXPECT_LE(s.triangles, 1000u);
    // Needed beside the misfacing count, which stays zero when winding and normals are both turned
    // inward.
    EXPECT_GT(s.volume, 0.0);
    EXPECT_EQ(s.misfacing, 0u);
    EXPECT_EQ(s.badNormals, 0u);
    if (c.tintable) {
      EXPECT_EQ(coilrun::TintableShapeError(*model), "");
    } else {
      EXPECT_GE(s.materials, 2u);  // the head keeps colours of its own
    }
  }
}

}  // namespace
