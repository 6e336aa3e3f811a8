#include "presentation/models.hpp"

#include <cassert>
#include <memory>

#include "platform/diag.hpp"
#include "platform/gltf_loader.hpp"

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

// The material SetModelColor tints, or nullptr when the model lacks the tintable shape.
platform::Material* TintableMaterial(const platform::Node& model) {
  return TintableShapeError(model).empty() ? FirstMesh(model)->materials.front().get() : nullptr;
}

}  // namespace

platform::NodePtr LoadModel(const std::string& filename, float scale) {
  return Report(LoadModelTree(filename, scale));
}

std::string TintableShapeError(const platform::Node& model) {
  const platform::Node* top = platform::FirstChild(model);
  if (top == nullptr) return "the scene has no nodes";
  const platform::Node* mesh = platform::FirstChild(*top);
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
  return {};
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
  copy->kind = platform::Material::Kind::MetallicRoughness;
  target->materials.assign(1, std::move(copy));
}

}  // namespace coilrun
