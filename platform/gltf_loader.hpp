// glTF 2.0 (JSON form) into our scene graph. A model file is outside input: every index, offset
// and URI is checked before use, and a bad file gives an error text, never a crash.
#pragma once

#include <memory>
#include <string>

#include "platform/scene.hpp"

namespace platform {

struct GltfDocument;  // the parsed file, opaque to the game

struct GltfDocumentDeleter {
  void operator()(GltfDocument* doc) const;
};
using GltfDocumentPtr = std::unique_ptr<GltfDocument, GltfDocumentDeleter>;

// Reads and parses a .gltf file; buffer and image URIs resolve inside the file's folder.
// Returns nullptr and fills error on failure.
GltfDocumentPtr ParseGltfFile(const std::string& path, std::string& error);

// The top-level "scene" property, or -1 when the file has none.
int DefaultSceneIndex(const GltfDocument& doc);

// Builds the node tree of scene sceneIndex: a root named after the scene, whose children are the
// scene's root nodes. Returns nullptr and fills error on failure.
NodePtr BuildGltfScene(const GltfDocument& doc, int sceneIndex, std::string& error);

}  // namespace platform
