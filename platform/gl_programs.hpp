// The renderer's shader set: Phong, metallic-roughness, unlit lines and overlay labels. Each is
// compiled and linked once, with its uniform locations looked up once, so drawing only sets
// values. A shader that does not build is a fatal start-up error.
#pragma once

#include <array>

#include <epoxy/gl.h>

namespace platform::gl {

inline constexpr int kMaxPointLights = 4;  // further point lights are left out of the shading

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

// The lit programs come in one build per point-light count, 0 to kMaxPointLights.
struct Programs {
  std::array<StandardProgram, kMaxPointLights + 1> standard;
  std::array<PbrProgram, kMaxPointLights + 1> pbr;
  UnlitProgram unlit;
  LabelProgram label;
};

// Needs a current context. Stops the program with the driver's log when a shader fails.
Programs BuildPrograms();
// The lit program for a point-light count, built on first use.
const StandardProgram& StandardFor(Programs& programs, int pointLights);
const PbrProgram& PbrFor(Programs& programs, int pointLights);
void DeletePrograms(Programs& programs);

}  // namespace platform::gl
