// The renderer's shader set: Phong, metallic-roughness, unlit lines and overlay labels. Each is
// compiled and linked once, with its uniform locations looked up once, so drawing only sets
// values. A shader that does not build is a fatal start-up error.
//
// Besides the general lit programs, which take the camera, the lights and every material value
// as uniforms, there are variants with the lights and a material's constant factors compiled in
// and, for untextured materials, no texture reads: a software rasteriser runs the fragment
// shader for every pixel, and every value it can fold away is work saved on every pixel.
// Colours stay uniforms, so tinted copies of a material share one variant.
#pragma once

#include <array>
#include <cstdint>

#include <glm/glm.hpp>

#include "platform/gl/frame_records.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/scene/scene.hpp"

namespace platform::gl {

using frame::kMaxPointLights;
using frame::SceneLights;

// Texture units of the metallic-roughness program.
inline constexpr GLint kBaseColorUnit = 0;
inline constexpr GLint kMetallicRoughnessUnit = 1;
inline constexpr GLint kEmissiveUnit = 2;
inline constexpr GLint kLabelUnit = 0;

// Vertex attribute slots shared by every mesh.
inline constexpr GLuint kPositionSlot = 0;
inline constexpr GLuint kNormalSlot = 1;
inline constexpr GLuint kUvSlot = 2;

// Per-frame values of the lit programs: camera and lights in world space.
struct FrameUniforms {
  uint64_t setForPass = 0;  // the renderer's pass whose values the program holds
  GLint viewProjection = -1;
  GLint cameraPosition = -1;
  GLint ambientLight = -1;
  GLint pointPosition = -1;  // arrays of the program's point-light count
  GLint pointColor = -1;
  GLint pointDecay = -1;  // (linear, quadratic)
};

struct StandardProgram {
  GLuint id = 0;
  FrameUniforms frame;
  GLint model = -1;
  GLint normalMatrix = -1;
  GLint ambientColor = -1;
  GLint diffuseColor = -1;
  GLint specularColor = -1;
  GLint shininess = -1;
  GLint emissiveColor = -1;
  GLint opacity = -1;
};

struct PbrProgram {
  GLuint id = 0;
  FrameUniforms frame;
  GLint model = -1;
  GLint normalMatrix = -1;
  GLint baseColorFactor = -1;
  GLint metallicFactor = -1;
  GLint roughnessFactor = -1;
  GLint emissiveColor = -1;
  GLint opacity = -1;
};

struct UnlitProgram {
  GLuint id = 0;
  GLint viewProjection = -1;
  GLint model = -1;
  GLint color = -1;
  GLint opacity = -1;
};

struct LabelProgram {
  GLuint id = 0;
  GLint rect = -1;  // left, top, width, height in normalised device coordinates
};

// What a variant compiles in besides the lights it was made for. Two materials with equal keys
// share the variant.
struct LitVariantKey {
  Material::Kind kind = Material::Kind::Standard;
  bool textured = false;          // metallic-roughness only: reads its three textures
  glm::vec3 specularColor{0.0f};  // Standard
  float shininess = 0.0f;
  float metallic = 0.0f;  // MetallicRoughness
  float roughness = 0.0f;
  glm::vec3 emissiveColor{0.0f};  // both
  float opacity = 0.0f;

  bool operator==(const LitVariantKey&) const = default;
};

struct LitVariant {
  LitVariantKey key;
  StandardProgram standard;  // the one its kind uses
  PbrProgram pbr;
};

// Enough for every distinct lit material of a scene like the game's (head, eyes, pupils, body,
// tail, tail tip, food); materials met after the table is full use the general programs.
inline constexpr int kMaxLitVariants = 16;

// The general lit programs come in one build per point-light count, 0 to kMaxPointLights.
struct Programs {
  std::array<StandardProgram, kMaxPointLights + 1> standard;
  std::array<PbrProgram, kMaxPointLights + 1> pbr;
  // Variants, all made for the same lights.
  std::array<LitVariant, kMaxLitVariants> variants;
  int variantCount = 0;
  bool variantsHaveLights = false;
  SceneLights variantLights;
  UnlitProgram unlit;
  LabelProgram label;
};

// Needs a current context. Stops the program with the driver's log when a shader fails, here or
// when a program is built on first use.
Programs BuildPrograms();
// The lit program for a point-light count, built on first use.
StandardProgram& StandardFor(Programs& programs, int pointLights);
PbrProgram& PbrFor(Programs& programs, int pointLights);
// The variant for a material of either lit kind under these lights, built on first use. Variants
// made for other lights are deleted first. nullptr when a value cannot be compiled in (it is not
// finite) or the table is full: the general program then serves.
LitVariant* LitVariantFor(Programs& programs, const Material& material, const SceneLights& lights);
void DeletePrograms(Programs& programs);

}  // namespace platform::gl
