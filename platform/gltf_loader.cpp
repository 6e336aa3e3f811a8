/*
 * Answers every load request with failure: parsing and scene building fill the error text and
 * return null, and the default scene index is always -1.
 */
#include "platform/gltf_loader.hpp"

// Placeholder until the glTF loader lands.
namespace platform {
struct GltfDocument {};
void GltfDocumentDeleter::operator()(GltfDocument* doc) const { delete doc; }
GltfDocumentPtr ParseGltfFile(const std::string& path, std::string& error) {
  error = "glTF loading not available: " + path;
  return nullptr;
}
int DefaultSceneIndex(const GltfDocument&) { return -1; }
NodePtr BuildGltfScene(const GltfDocument&, int, std::string& error) {
  error = "glTF loading not available";
  return nullptr;
}
}  // namespace platform
