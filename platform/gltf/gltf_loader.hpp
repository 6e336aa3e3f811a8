// glTF 2.0 (JSON form) into our scene graph. A model file is outside input: every index, offset
// and URI is checked before use, and a bad file gives an error text, never a crash. Relative URIs
// stay inside the model's folder; nothing is fetched from a network.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scene/scene.hpp"

namespace platform {

struct GltfDocument;  // the parsed file, opaque to the game

struct GltfDocumentDeleter {
  void operator()(GltfDocument* doc) const;
};
using GltfDocumentPtr = std::unique_ptr<GltfDocument, GltfDocumentDeleter>;

// Reads and parses a .gltf file; buffer and image URIs resolve inside the file's folder.
// Returns nullptr and fills error on failure.
GltfDocumentPtr ParseGltfFile(const std::string& path, std::string& error);

// The files a document in memory may name by relative URI, keyed by that URI ("mesh.bin").
using GltfFiles = std::map<std::string, std::vector<uint8_t>, std::less<>>;

// Parses a .gltf text held in memory, its relative URIs looked up in files; the same checks as
// ParseGltfFile, without touching the disk (for tests and fuzzing).
GltfDocumentPtr ParseGltfText(std::string_view text, const GltfFiles& files, std::string& error);

// The top-level "scene" property, or -1 when the file has none.
int DefaultSceneIndex(const GltfDocument& doc);

// Builds the node tree of scene sceneIndex: a root named after the scene, whose children are the
// scene's root nodes. A glTF node with a one-primitive mesh becomes that Mesh node; with more
// primitives, a Group whose first children are the primitives' meshes; without a mesh, a Group.
// Point and line primitives are not drawn: each stays an empty Group in its place. Materials
// with a pbrMetallicRoughness block and no material extension become MetallicRoughness
// materials; KHR_materials_unlit becomes Unlit, any other extension Standard. Returns nullptr and
// fills error on failure ("invalid scene index" when the scene does not exist).
NodePtr BuildGltfScene(const GltfDocument& doc, int sceneIndex, std::string& error);

}  // namespace platform
