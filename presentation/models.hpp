// The model operations: loading a glTF model (a failure stops start-up), and tinting through the
// base colour of the model's first mesh: the first child of the first child of its root. Copies
// of a model share its material until CloneModelMaterial gives a copy one of its own.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"

namespace coilrun {

// Loads the default scene (or scene 0) of a .gltf file, scales its root uniformly and prints
// "Loaded model: <scene name>". Stops the program on a file or scene that cannot be loaded.
platform::NodePtr LoadModel(const std::string& filename, float scale);

// Empty when SetModelColor can tint model: its first mesh exists, is a triangle mesh, and its
// first material is metallic-roughness; otherwise why not.
std::string TintableShapeError(const platform::Node& model);

// LoadModel for a model that will be tinted: also stops the program, naming the file, when the
// model does not have the tintable shape.
platform::NodePtr LoadTintableModel(const std::string& filename, float scale);

// Sets the base colour of the first mesh's first material to (color, 1); shows on every mesh
// that shares that material.
void SetModelColor(platform::Node& model, glm::vec3 color);

// Replaces the materials of to's first mesh by one new copy of from's first material (textures
// stay shared), so that tinting to changes nothing else.
void CloneModelMaterial(const platform::Node& from, platform::Node& to);

}  // namespace coilrun
