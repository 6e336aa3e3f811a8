// Loading stops the program on any failure: start-up has no way to go on without its models.
// Tinting runs during play too (at growth), so it never stops the program: it asserts the shape
// that LoadTintableModel already checked.
#include "presentation/models.hpp"

#include <cassert>
#include <memory>

#include "platform/base/diag.hpp"
#include "platform/gltf/gltf_loader.hpp"

namespace coilrun {
namespace {

// Parse, build the default scene, scale: the load without its report line.
platform::NodePtr LoadModelTree(const std::string& filename, float scale) {
  std::string error;
  const platform::GltfDocumentPtr doc = platform::ParseGltfFile(filename, error);
  if (!doc) platform::Fatal("Error loading gltf: " + error);
  const int defaultScene = platform::DefaultSceneIndex(*doc);
  platform::NodePtr root =
      platform::BuildGltfScene(*doc, defaultScene < 0 ? 0 : defaultScene, error);
  if (!root) platform::Fatal("Error loading scene: " + error);
  platform::SetScale(*root, glm::vec3(scale));
  return root;
}

platform::NodePtr Report(platform::NodePtr root) {
  platform::PrintLine("Loaded model: " + root->name);
  return root;
}

platform::Node* FirstMesh(const platform::Node& model) {
  const platform::Node* top = platform::FirstChild(model);
  return top == nullptr ? nullptr : platform::FirstChild(*top);
}

// Why model cannot be tinted, or nullptr when it can.
const char* TintableShapeProblem(const platform::Node& model) {
  if (platform::FirstChild(model) == nullptr) return "the scene has no nodes";
  const platform::Node* mesh = FirstMesh(model);
  if (mesh == nullptr) {
    return "the scene's first node has no child (it needs a mesh of two or more primitives, or a "
           "child node with a one-primitive mesh)";
  }
  if (mesh->kind != platform::NodeKind::Mesh || !mesh->geometry ||
      mesh->geometry->primitive != platform::Geometry::Primitive::Triangles) {
    return "the first mesh is not a triangle mesh";
  }
  if (mesh->materials.empty() || !mesh->materials.front() ||
      mesh->materials.front()->kind != platform::Material::Kind::MetallicRoughness) {
    return "the first mesh's first material is not metallic-roughness (a pbrMetallicRoughness "
           "block and no material extension)";
  }
  return nullptr;
}

// The material SetModelColor tints, or nullptr when the model lacks the tintable shape.
platform::Material* TintableMaterial(const platform::Node& model) {
  return TintableShapeProblem(model) == nullptr ? FirstMesh(model)->materials.front().get()
                                                : nullptr;
}

}  // namespace

platform::NodePtr LoadModel(const std::string& filename, float scale) {
  return Report(LoadModelTree(filename, scale));
}

std::string TintableShapeError(const platform::Node& model) {
  const char* problem = TintableShapeProblem(model);
  return problem == nullptr ? std::string() : problem;
}

platform::NodePtr LoadTintableModel(const std::string& filename, float scale) {
  platform::NodePtr root = LoadModelTree(filename, scale);
  if (const std::string why = TintableShapeError(*root); !why.empty()) {
    platform::Fatal("Error loading scene: " + filename + ": cannot be tinted: " + why);
  }
  return Report(std::move(root));
}

void SetModelColor(platform::Node& model, glm::vec3 color) {
  platform::Material* material = TintableMaterial(model);
  assert(material != nullptr && "SetModelColor needs a model of tintable shape");
  if (material != nullptr) material->baseColorFactor = glm::vec4(color, 1.0f);
}

void CloneModelMaterial(const platform::Node& from, platform::Node& to) {
  const platform::Material* source = TintableMaterial(from);
  platform::Node* target = FirstMesh(to);
  assert(source != nullptr && target != nullptr && "CloneModelMaterial needs tintable models");
  if (source == nullptr || target == nullptr) return;
  // Copying the record copies every setting and shares the textures it points to.
  auto copy = std::make_shared<platform::Material>(*source);
  target->materials.assign(1, std::move(copy));
}

}  // namespace coilrun
