/*
 * Puts GLSL sources together from parts, compiles and links them, and hands out the programs with
 * their uniform locations. Lit programs come in two forms: general ones, which take lights and
 * material values as uniforms and are kept per number of point lights, and variants, which have
 * those values written into their source as literals. LitVariantFor returns null when it has no
 * variant to give, and StandardFor and PbrFor supply the general form. The kept variants share one
 * set of lights, camera position included, so a change in it deletes them together. These
 * functions call OpenGL, so they need the context current.
 */
#include "platform/gl/gl_programs.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/diag.hpp"

namespace platform::gl {
namespace {

// World-space positions and normals, so that lights and the camera need no per-draw transform.
constexpr const char* kLitVertex = R"(layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProjection;
out vec3 vWorldPosition;
out vec3 vNormal;
out vec2 vUv;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vWorldPosition = world.xyz;
  vNormal = uNormalMatrix * aNormal;
  vUv = aUv;
  gl_Position = uViewProjection * world;
}
)";

// The camera and lights of the general programs. A variant declares the same names as constants.
constexpr const char* kLightUniforms = R"(
uniform vec3 uCameraPosition;
uniform vec3 uAmbientLight;
uniform vec3 uPointPosition[POINT_LIGHT_SLOTS];
uniform vec3 uPointColor[POINT_LIGHT_SLOTS];
uniform vec2 uPointDecay[POINT_LIGHT_SLOTS];
)";

// POINT_LIGHTS is defined before this block: a loop bound known when the shader is compiled
// lets the driver unroll the light loop, which a software rasteriser cannot do for a uniform.
constexpr const char* kLightsBlock = R"(
in vec3 vWorldPosition;
in vec3 vNormal;
in vec2 vUv;
out vec4 fragColor;

// The back of a two-sided surface is lit as if it faced the viewer.
vec3 FacingNormal() {
  vec3 n = normalize(vNormal);
  return gl_FrontFacing ? n : -n;
}

float Attenuation(int i, float d) {
  return 1.0 / (1.0 + d * (uPointDecay[i].x + uPointDecay[i].y * d));
}
)";

// SPECULAR_COLOR, SHININESS, EMISSIVE_COLOR and OPACITY are defined before this block: as
// uniforms in the general program, as literals in a variant.
constexpr const char* kStandardFragment = R"(
uniform vec3 uAmbientColor;
uniform vec3 uDiffuseColor;
void main() {
  vec3 n = FacingNormal();
  vec3 v = normalize(uCameraPosition - vWorldPosition);
  vec3 diffuse = vec3(0.0);
  vec3 specular = vec3(0.0);
  for (int i = 0; i < POINT_LIGHTS; ++i) {
    vec3 toLight = uPointPosition[i] - vWorldPosition;
    float d = length(toLight);
    vec3 l = toLight / d;
    float nl = dot(n, l);
    if (nl > 0.00001) {
      vec3 c = uPointColor[i] * Attenuation(i, d);
      diffuse += c * uDiffuseColor * nl;
      vec3 r = reflect(-l, n);
      specular += c * SPECULAR_COLOR * pow(max(dot(r, v), 0.0), SHININESS);
    }
  }
  vec3 color = uAmbientLight * uAmbientColor + EMISSIVE_COLOR + diffuse + specular;
  fragColor = vec4(min(color, vec3(1.0)), OPACITY);
}
)";

// Cook-Torrance with GGX, Schlick's Fresnel and Smith's shadowing. Lights are scaled by pi so
// that a rough dielectric matches the Phong surfaces lit by the same lights. METALLIC,
// ROUGHNESS, EMISSIVE_COLOR, OPACITY and TEXTURED are defined before this block; without
// textures every read would return white, so leaving them out changes nothing.
constexpr const char* kPbrFragment = R"(
const float kPi = 3.14159265;
uniform vec4 uBaseColorFactor;
#if TEXTURED
uniform sampler2D uBaseColorTexture;
uniform sampler2D uMetallicRoughnessTexture;
uniform sampler2D uEmissiveTexture;
#endif

float Ggx(float nh, float alpha) {
  float a2 = alpha * alpha;
  float d = nh * nh * (a2 - 1.0) + 1.0;
  return a2 / (kPi * d * d);
}

float SmithG1(float nx, float k) { return nx / (nx * (1.0 - k) + k); }

vec3 Schlick(float vh, vec3 f0) { return f0 + (1.0 - f0) * pow(1.0 - vh, 5.0); }

void main() {
#if TEXTURED
  vec4 base = uBaseColorFactor * texture(uBaseColorTexture, vUv);
  vec4 mr = texture(uMetallicRoughnessTexture, vUv);
  float roughness = clamp(ROUGHNESS * mr.g, 0.04, 1.0);
  float metallic = clamp(METALLIC * mr.b, 0.0, 1.0);
#else
  vec4 base = uBaseColorFactor;
  float roughness = clamp(ROUGHNESS, 0.04, 1.0);
  float metallic = clamp(METALLIC, 0.0, 1.0);
#endif
  vec3 f0 = mix(vec3(0.04), base.rgb, metallic);
  vec3 albedo = base.rgb * (1.0 - metallic);
  float alpha = roughness * roughness;
  float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;

  vec3 n = FacingNormal();
  vec3 v = normalize(uCameraPosition - vWorldPosition);
  float nv = max(dot(n, v), 0.0001);
  vec3 color = uAmbientLight * (albedo + 0.5 * f0);
  for (int i = 0; i < POINT_LIGHTS; ++i) {
    vec3 toLight = uPointPosition[i] - vWorldPosition;
    float d = length(toLight);
    vec3 l = toLight / d;
    float nl = dot(n, l);
    if (nl > 0.00001) {
      vec3 h = normalize(l + v);
      vec3 f = Schlick(max(dot(v, h), 0.0), f0);
      float specular = Ggx(max(dot(n, h), 0.0), alpha) * SmithG1(nl, k) * SmithG1(nv, k) /
                       (4.0 * nl * nv);
      vec3 c = uPointColor[i] * Attenuation(i, d);
      color += c * nl * ((1.0 - f) * albedo + kPi * specular * f);
    }
  }
#if TEXTURED
  color += EMISSIVE_COLOR * texture(uEmissiveTexture, vUv).rgb;
#else
  color += EMISSIVE_COLOR;
#endif
  fragColor = vec4(min(color, vec3(1.0)), base.a * OPACITY);
}
)";

// kPbrFragment for an untextured variant, with fewer operations per fragment for the same light:
// the roughness terms are constants, Schlick's fifth power is multiplied out rather than taken
// through exp2 and log2, and GGX times Smith's two factors over 4 nl nv, times pi, is worked out
// as a2 / (4 d^2 g(nl) g(nv)), the nl, nv and pi it shares cancelled. The same terms in another
// order: results may differ in the last bit.
constexpr const char* kPbrFlatFragment = R"(
uniform vec4 uBaseColorFactor;
const float kRoughness = clamp(ROUGHNESS, 0.04, 1.0);
const float kMetallic = clamp(METALLIC, 0.0, 1.0);
const float kA2 = kRoughness * kRoughness * kRoughness * kRoughness;
const float kK = (kRoughness + 1.0) * (kRoughness + 1.0) / 8.0;

void main() {
  vec4 base = uBaseColorFactor;
  vec3 f0 = mix(vec3(0.04), base.rgb, kMetallic);
  vec3 albedo = base.rgb * (1.0 - kMetallic);
  vec3 n = FacingNormal();
  vec3 v = normalize(uCameraPosition - vWorldPosition);
  float nv = max(dot(n, v), 0.0001);
  float gv = nv * (1.0 - kK) + kK;
  vec3 color = uAmbientLight * (albedo + 0.5 * f0);
  for (int i = 0; i < POINT_LIGHTS; ++i) {
    vec3 toLight = uPointPosition[i] - vWorldPosition;
    float d = length(toLight);
    vec3 l = toLight / d;
    float nl = dot(n, l);
    if (nl > 0.00001) {
      vec3 h = normalize(l + v);
      float x = 1.0 - max(dot(v, h), 0.0);
      float x2 = x * x;
      vec3 f = f0 + (1.0 - f0) * (x2 * x2 * x);
      float nh = max(dot(n, h), 0.0);
      float dd = nh * nh * (kA2 - 1.0) + 1.0;
      float specular = kA2 / (4.0 * dd * dd * (nl * (1.0 - kK) + kK) * gv);
      vec3 c = uPointColor[i] * Attenuation(i, d);
      color += c * nl * ((1.0 - f) * albedo + specular * f);
    }
  }
  color += EMISSIVE_COLOR;
  fragColor = vec4(min(color, vec3(1.0)), base.a * OPACITY);
}
)";

// The material values of the general programs: uniforms, set for every draw.
constexpr const char* kStandardUniforms = R"(
uniform vec3 uSpecularColor;
uniform float uShininess;
uniform vec3 uEmissiveColor;
uniform float uOpacity;
#define SPECULAR_COLOR uSpecularColor
#define SHININESS uShininess
#define EMISSIVE_COLOR uEmissiveColor
#define OPACITY uOpacity
)";

// The macros let one shader body serve both forms: here they name uniforms, in a variant
// MaterialLiterals defines them as numbers. TEXTURED has to be defined ahead of the body, which
// tests it with #if. The general program reads three textures for every material, so a material
// lacking one needs a white texture bound in its place.
constexpr const char* kPbrUniforms = R"(
#define TEXTURED 1
uniform float uMetallicFactor;
uniform float uRoughnessFactor;
uniform vec3 uEmissiveColor;
uniform float uOpacity;
#define METALLIC uMetallicFactor
#define ROUGHNESS uRoughnessFactor
#define EMISSIVE_COLOR uEmissiveColor
#define OPACITY uOpacity
)";

// The position sits at location 0 as in kLitVertex, so a vertex array made for a lit mesh also
// feeds this shader. The brackets make it two matrix-by-vector products per vertex instead of a
// product of two matrices.
constexpr const char* kUnlitVertex = R"(layout(location = 0) in vec3 aPosition;
uniform mat4 uModel;
uniform mat4 uViewProjection;
void main() { gl_Position = uViewProjection * (uModel * vec4(aPosition, 1.0)); }
)";

// The colour goes out without being multiplied by the opacity, so a blend has to weigh it by the
// source alpha.
constexpr const char* kUnlitFragment = R"(uniform vec3 uColor;
uniform float uOpacity;
out vec4 fragColor;
void main() { fragColor = vec4(uColor, uOpacity); }
)";

// A unit quad, corner (0, 0) at the top-left, stretched over the label's rectangle.
constexpr const char* kLabelVertex = R"(layout(location = 0) in vec2 aCorner;
uniform vec4 uRect;
out vec2 vUv;
void main() {
  vUv = aCorner;
  gl_Position = vec4(uRect.x + aCorner.x * uRect.z, uRect.y - aCorner.y * uRect.w, 0.0, 1.0);
}
)";

// vUv is (0, 0) at the label's top-left corner, so the first row of the uploaded image appears at
// the top without a flip.
constexpr const char* kLabelFragment = R"(uniform sampler2D uImage;
in vec2 vUv;
out vec4 fragColor;
void main() { fragColor = texture(uImage, vUv); }
)";

// The length OpenGL reports counts the terminating zero. Returning through c_str() cuts the string
// at that zero, so the message gets no stray zero byte. With a length of 0 nothing is written into
// the one-byte buffer, and the result is an empty string.
std::string ShaderLog(GLuint shader) {
  GLint length = 0;
  glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
  glGetShaderInfoLog(shader, length, nullptr, log.data());
  return log.c_str();
}

std::string ProgramLog(GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
  std::string log(static_cast<size_t>(length > 0 ? length : 1), '\0');
  glGetProgramInfoLog(program, length, nullptr, log.data());
  return log.c_str();
}

// The dialect's prelude, then the parts in order.
GLuint CompileShader(GLenum type, const char* name, std::initializer_list<const char*> parts) {
  // Room for the prelude and at most seven parts; the longest list, in BuildLitProgram, has five.
  // The null passed for the lengths below means that each part ends at its terminating zero. The
  // parts are joined with nothing between them, so a part ending in a #define needs its own line
  // break.
  std::array<const char*, 8> sources{kShaderPrelude};
  assert(parts.size() < sources.size());
  std::copy(parts.begin(), parts.end(), sources.begin() + 1);
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, static_cast<GLsizei>(parts.size() + 1), sources.data(), nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE)
    Fatal(std::string("Error compiling shader ") + name + ": " + ShaderLog(shader));
  return shader;
}

// Takes over both shaders: they are deleted once the program is linked, so a caller must not use
// them again or share one between two programs.
GLuint LinkProgram(const char* name, GLuint vertex, GLuint fragment) {
  const GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE)
    Fatal(std::string("Error linking shader ") + name + ": " + ProgramLog(program));
  // A deleted shader lives on while it is attached to a program, so it is detached first to let
  // its memory go now. The linked program no longer needs it.
  glDetachShader(program, vertex);
  glDetachShader(program, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  return program;
}

GLuint BuildLitProgram(const char* name, int pointLights, const char* lightValues,
                       const char* materialValues, const char* fragmentBody) {
  // Arrays cannot be empty, so a program for no point lights still declares one slot.
  char defines[96];
  // The fixed text is 49 characters and two ints add at most 22, so 96 bytes hold it for any
  // count. For no lights this gives POINT_LIGHTS 0 and POINT_LIGHT_SLOTS 1: the arrays have one
  // element and the light loop never runs.
  std::snprintf(defines, sizeof defines, "#define POINT_LIGHTS %d\n#define POINT_LIGHT_SLOTS %d\n",
                pointLights, pointLights > 0 ? pointLights : 1);
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, name, {kLitVertex});
  // The order matters. The light values size their arrays with POINT_LIGHT_SLOTS from the defines,
  // kLightsBlock reads uPointDecay from the light values, and the body uses the material macros
  // and the functions of kLightsBlock.
  const GLuint fragment = CompileShader(
      GL_FRAGMENT_SHADER, name, {defines, lightValues, kLightsBlock, materialValues, fragmentBody});
  return LinkProgram(name, vertex, fragment);
}

GLuint BuildProgram(const char* name, const char* vertexSource, const char* fragmentSource) {
  const GLuint vertex = CompileShader(GL_VERTEX_SHADER, name, {vertexSource});
  const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER, name, {fragmentSource});
  return LinkProgram(name, vertex, fragment);
}

// The name of an array gives the location of its first element, from which the whole array can be
// set in one call. In a variant only viewProjection can be found, because the other five names are
// constants there.
FrameUniforms FindFrameUniforms(GLuint program) {
  return FrameUniforms{
      .viewProjection = glGetUniformLocation(program, "uViewProjection"),
      .cameraPosition = glGetUniformLocation(program, "uCameraPosition"),
      .ambientLight = glGetUniformLocation(program, "uAmbientLight"),
      .pointPosition = glGetUniformLocation(program, "uPointPosition"),
      .pointColor = glGetUniformLocation(program, "uPointColor"),
      .pointDecay = glGetUniformLocation(program, "uPointDecay"),
  };
}

// Locations of values a variant compiled in come back as -1, and setting them does nothing.
StandardProgram BuildStandard(int pointLights, const char* lightValues,
                              const char* materialValues) {
  // The ambient and diffuse colours stay uniforms even in a variant, as do the two model matrices.
  // They are set for each draw in either form.
  const GLuint id =
      BuildLitProgram("standard", pointLights, lightValues, materialValues, kStandardFragment);
  return StandardProgram{
      .id = id,
      .frame = FindFrameUniforms(id),
      .model = glGetUniformLocation(id, "uModel"),
      .normalMatrix = glGetUniformLocation(id, "uNormalMatrix"),
      .ambientColor = glGetUniformLocation(id, "uAmbientColor"),
      .diffuseColor = glGetUniformLocation(id, "uDiffuseColor"),
      .specularColor = glGetUniformLocation(id, "uSpecularColor"),
      .shininess = glGetUniformLocation(id, "uShininess"),
      .emissiveColor = glGetUniformLocation(id, "uEmissiveColor"),
      .opacity = glGetUniformLocation(id, "uOpacity"),
  };
}

// The default body is the one that can read textures. A caller passing kPbrFlatFragment supplies
// literals for METALLIC and ROUGHNESS, because that body uses them to initialise constants, which
// a uniform cannot do.
PbrProgram BuildPbr(int pointLights, const char* lightValues, const char* materialValues,
                    const char* body = kPbrFragment) {
  const GLuint id =
      BuildLitProgram("metallic-roughness", pointLights, lightValues, materialValues, body);
  // glUniform1i acts on the program in use, so this one is bound first, and it stays bound on
  // return. The texture units are part of the program's state and need setting only once. An
  // untextured variant has no samplers: their locations are -1 and the calls are ignored.
  glUseProgram(id);
  glUniform1i(glGetUniformLocation(id, "uBaseColorTexture"), kBaseColorUnit);
  glUniform1i(glGetUniformLocation(id, "uMetallicRoughnessTexture"), kMetallicRoughnessUnit);
  glUniform1i(glGetUniformLocation(id, "uEmissiveTexture"), kEmissiveUnit);
  return PbrProgram{
      .id = id,
      .frame = FindFrameUniforms(id),
      .model = glGetUniformLocation(id, "uModel"),
      .normalMatrix = glGetUniformLocation(id, "uNormalMatrix"),
      .baseColorFactor = glGetUniformLocation(id, "uBaseColorFactor"),
      .metallicFactor = glGetUniformLocation(id, "uMetallicFactor"),
      .roughnessFactor = glGetUniformLocation(id, "uRoughnessFactor"),
      .emissiveColor = glGetUniformLocation(id, "uEmissiveColor"),
      .opacity = glGetUniformLocation(id, "uOpacity"),
  };
}

bool IsFinite(glm::vec3 v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// An infinity or a NaN would be printed as a word that GLSL does not read as a number, so such
// lights get no variant. Entries past pointCount are not looked at, since they are not written
// into the source either.
bool IsFinite(const SceneLights& lights) {
  bool finite = IsFinite(lights.cameraPosition) && IsFinite(lights.ambient);
  for (size_t i = 0; i < static_cast<size_t>(lights.pointCount); ++i) {
    finite = finite && IsFinite(lights.positions[i]) && IsFinite(lights.colors[i]) &&
             std::isfinite(lights.decays[i].x) && std::isfinite(lights.decays[i].y);
  }
  return finite;
}

// What a variant for this material compiles in; false when a value cannot be written as a
// literal.
bool KeyFor(const Material& m, LitVariantKey& key) {
  // Fields that belong to the other kind keep their defaults, so two Standard materials with
  // different metallic factors share one key. The check at the end covers the fields of both
  // kinds, which means that those defaults must be finite. Ambient, diffuse and base colours are
  // left out because they stay uniforms: materials that differ only in them share a variant.
  key = LitVariantKey{.kind = m.kind, .emissiveColor = m.emissiveColor, .opacity = m.opacity};
  if (m.kind == Material::Kind::Standard) {
    key.specularColor = m.specularColor;
    key.shininess = m.shininess;
  } else {
    // One texture of the three is enough to choose the textured body, which then reads all three.
    key.textured = m.baseColorTexture || m.metallicRoughnessTexture || m.emissiveTexture;
    key.metallic = m.metallicFactor;
    key.roughness = m.roughnessFactor;
  }
  return IsFinite(key.specularColor) && std::isfinite(key.shininess) &&
         std::isfinite(key.metallic) && std::isfinite(key.roughness) &&
         IsFinite(key.emissiveColor) && std::isfinite(key.opacity);
}

// Nine significant digits give back the same float when the shader compiler reads them.
void AppendFloat(std::string& out, float value) {
  // The longest result, such as -3.40282347e+38, has 15 characters and fits easily.
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  out += text;
  // A whole number prints without a point, and GLSL ES does not turn an int into a float by
  // itself: 1 becomes 1.0, while 0.5 and 1e+10 stay as they are. The search starts where this
  // number begins, so a point in earlier text does not count.
  if (out.find_first_of(".eE", out.size() - std::strlen(text)) == std::string::npos) out += ".0";
}

// Reads count floats in a row from values, so a caller passes the address of a vector's first
// component. The count has to match the type: vec3 with 1, 0.5 and 0 gives vec3(1.0, 0.5, 0.0).
void AppendVec(std::string& out, const char* type, const float* values, int count) {
  out += type;
  out += "(";
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    AppendFloat(out, values[i]);
  }
  out += ")";
}

// A float, or a vec3 of count values.
void AppendDefine(std::string& out, const char* name, const float* values, int count = 1) {
  out += std::string("#define ") + name + " ";
  if (count == 1) AppendFloat(out, *values);
  if (count > 1) AppendVec(out, "vec3", values, count);
  // A #define runs to the end of its line, so without this break the next definition would become
  // part of the value.
  out += "\n";
}

// One constant array of vec3 or vec2 per light value; a program without point lights keeps a
// slot of zeros, as its uniform arrays do.
template <typename Vec>
void AppendConstArray(std::string& out, const char* type, const char* name,
                      const std::array<Vec, kMaxPointLights>& values, int count) {
  // The count must not exceed kMaxPointLights, the length of values. With no lights, uPointDecay
  // becomes const vec2 uPointDecay[1] = vec2[1](vec2(0.0, 0.0));
  const int slots = count > 0 ? count : 1;
  const std::string slotText = std::to_string(slots);
  out += std::string("const ") + type + " " + name + "[" + slotText + "] = " + type + "[" +
         slotText + "](";
  for (int i = 0; i < slots; ++i) {
    if (i > 0) out += ", ";
    const Vec v = i < count ? values[static_cast<size_t>(i)] : Vec(0.0f);
    // Vec::length() is the number of components, 3 or 2, not the vector's magnitude.
    AppendVec(out, type, &v.x, Vec::length());
  }
  out += ");\n";
}

// Declares the five names of kLightUniforms as constants, so the shader bodies compile unchanged
// against either. Every value written here has to take part in the comparison of lights in
// LitVariantFor; one left out could change while variants holding the old value stayed in use.
std::string LightLiterals(const SceneLights& lights) {
  std::string out = "\nconst vec3 uCameraPosition = ";
  AppendVec(out, "vec3", &lights.cameraPosition.x, 3);
  out += ";\nconst vec3 uAmbientLight = ";
  AppendVec(out, "vec3", &lights.ambient.x, 3);
  out += ";\n";
  AppendConstArray(out, "vec3", "uPointPosition", lights.positions, lights.pointCount);
  AppendConstArray(out, "vec3", "uPointColor", lights.colors, lights.pointCount);
  AppendConstArray(out, "vec2", "uPointDecay", lights.decays, lights.pointCount);
  return out;
}

// Reads only the key, never the material, so equal keys give the same text and a variant found by
// its key is the right one. A value to be compiled in therefore has to be added to LitVariantKey
// and KeyFor as well. Each macro used by the bodies of a kind needs its definition here.
std::string MaterialLiterals(const LitVariantKey& key) {
  std::string out = "\n";
  if (key.kind == Material::Kind::Standard) {
    AppendDefine(out, "SPECULAR_COLOR", &key.specularColor.x, 3);
    AppendDefine(out, "SHININESS", &key.shininess);
  } else {
    out += key.textured ? "#define TEXTURED 1\n" : "#define TEXTURED 0\n";
    AppendDefine(out, "METALLIC", &key.metallic);
    AppendDefine(out, "ROUGHNESS", &key.roughness);
  }
  AppendDefine(out, "EMISSIVE_COLOR", &key.emissiveColor.x, 3);
  AppendDefine(out, "OPACITY", &key.opacity);
  return out;
}

// Clears the whole table, so pointers handed out earlier by LitVariantFor then point at empty
// entries with program id 0. With variantsHaveLights false, the next request takes its lights
// without comparing them to the old ones.
void DeleteVariants(Programs& programs) {
  for (LitVariant& variant : programs.variants) {
    glDeleteProgram(variant.standard.id);  // 0 is passed over
    glDeleteProgram(variant.pbr.id);
    variant = LitVariant{};
  }
  programs.variantCount = 0;
  programs.variantsHaveLights = false;
}

UnlitProgram BuildUnlit() {
  const GLuint id = BuildProgram("unlit", kUnlitVertex, kUnlitFragment);
  return UnlitProgram{
      .id = id,
      .viewProjection = glGetUniformLocation(id, "uViewProjection"),
      .model = glGetUniformLocation(id, "uModel"),
      .color = glGetUniformLocation(id, "uColor"),
      .opacity = glGetUniformLocation(id, "uOpacity"),
  };
}

// The rectangle is given in clip space as left, top, width and height, with y pointing up. (-1, 1,
// 2, 2) covers the whole viewport: corner (1, 1) lands at x = -1 + 2 = 1 and y = 1 - 2 = -1. The
// program is left bound after its texture unit is set.
LabelProgram BuildLabel() {
  const GLuint id = BuildProgram("label", kLabelVertex, kLabelFragment);
  glUseProgram(id);
  glUniform1i(glGetUniformLocation(id, "uImage"), kLabelUnit);
  return LabelProgram{.id = id, .rect = glGetUniformLocation(id, "uRect")};
}

}  // namespace

Programs BuildPrograms() {
  Programs programs;
  // The general lit programs are built when first used: with the lights compiled into variants,
  // a scene whose lights stay may never need them.
  programs.unlit = BuildUnlit();
  programs.label = BuildLabel();
  // Undoes the binding left by BuildLabel, so that no program is in use when the caller starts.
  glUseProgram(0);
  return programs;
}

// An id of 0 marks a program not built yet, so the first request for a number of lights pays for
// compiling and later ones return the same entry. The number is used as the index as it stands and
// has to lie within the array.
StandardProgram& StandardFor(Programs& programs, int pointLights) {
  StandardProgram& program = programs.standard[static_cast<size_t>(pointLights)];
  if (program.id == 0) program = BuildStandard(pointLights, kLightUniforms, kStandardUniforms);
  return program;
}

// Works as StandardFor does, except that a first request leaves the new program bound while a
// later one leaves the binding alone. Callers bind the returned program themselves and do not rely
// on what was bound before.
PbrProgram& PbrFor(Programs& programs, int pointLights) {
  PbrProgram& program = programs.pbr[static_cast<size_t>(pointLights)];
  if (program.id == 0) program = BuildPbr(pointLights, kLightUniforms, kPbrUniforms);
  return program;
}

LitVariant* LitVariantFor(Programs& programs, const Material& material, const SceneLights& lights) {
  LitVariantKey key;
  // This test comes before the lights are compared, so a material or lights that cannot be written
  // as literals leave the existing variants in place.
  if (!KeyFor(material, key) || !IsFinite(lights)) return nullptr;
  // The literals of each kept variant come from the old lights, so none can be used again. A
  // camera that moves every frame thus empties the table every frame, and pointers from earlier
  // calls must not be kept across a change of lights.
  if (programs.variantsHaveLights && !(programs.variantLights == lights)) DeleteVariants(programs);
  programs.variantsHaveLights = true;
  programs.variantLights = lights;
  const auto begin = programs.variants.begin();
  const auto end = begin + programs.variantCount;
  for (auto it = begin; it != end; ++it) {
    if (it->key == key) return &*it;
  }
  // Nothing is evicted from a full table. Further materials get null until a change of lights or
  // DeletePrograms empties it, while those already in it are still found by the search above.
  if (programs.variantCount == kMaxLitVariants) return nullptr;
  // The entry is an empty one, so only the program of the key's kind is filled in below and the
  // other keeps id 0. The caller picks between standard and pbr by the material's kind.
  LitVariant& variant = programs.variants[static_cast<size_t>(programs.variantCount++)];
  variant.key = key;
  const std::string lightValues = LightLiterals(lights);
  const std::string materialValues = MaterialLiterals(key);
  if (key.kind == Material::Kind::Standard) {
    variant.standard =
        BuildStandard(lights.pointCount, lightValues.c_str(), materialValues.c_str());
  } else {
    // The flat body works out its roughness terms as constants, which needs the literals of a
    // variant; the general program therefore always uses kPbrFragment.
    variant.pbr = BuildPbr(lights.pointCount, lightValues.c_str(), materialValues.c_str(),
                           key.textured ? kPbrFragment : kPbrFlatFragment);
  }
  return &variant;
}

// Setting each id to 0 makes a second call harmless, since OpenGL ignores program 0, and lets
// StandardFor and PbrFor build again on request. The unlit and label programs come back only
// through BuildPrograms.
void DeletePrograms(Programs& programs) {
  auto remove = [](GLuint& id) {
    glDeleteProgram(id);
    id = 0;
  };
  for (StandardProgram& program : programs.standard) remove(program.id);
  for (PbrProgram& program : programs.pbr) remove(program.id);
  DeleteVariants(programs);
  remove(programs.unlit.id);
  remove(programs.label.id);
}

}  // namespace platform::gl
