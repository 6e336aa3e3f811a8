// The parsed document shared by the parser and the scene builder: tinygltf's model plus the few
// facts about materials that tinygltf fills in silently (it gives defaults for absent keys).
#pragma once

#include <vector>

#include "platform/gltf/gltf_loader.hpp"
#include "platform/gltf/gltf_tinygltf.hpp"

namespace platform {

struct GltfMaterialFacts {
  bool hasPbrBlock = false;        // the material has a pbrMetallicRoughness object
  bool hasMetallicFactor = false;  // ... with a metallicFactor number in it
  bool hasEmissiveFactor = false;  // the material has an emissiveFactor array
};

struct GltfDocument {
  tinygltf::Model model;
  std::vector<GltfMaterialFacts> materialFacts;  // one per model.materials entry
};

}  // namespace platform
