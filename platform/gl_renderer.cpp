/*
 * Draws a scene tree in one pass over collected lists. Render first updates transforms and camera
 * matrices, then walks the tree to gather visible meshes, labels and lights, so that the lights
 * are complete before anything is shaded. Opaque meshes are drawn first, then blended ones from
 * far to near, then labels on top. State holds the lists, the GPU caches and the recorded GL state
 * that these steps share, and after Release the drawing calls do nothing.
 */
#include "platform/gl_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <epoxy/gl.h>
#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/gl_programs.hpp"
#include "platform/gl_resources.hpp"
#include "platform/text.hpp"

namespace platform {
namespace {

using gl::kMaxPointLights;

constexpr size_t kDrawListCapacity = 512;
constexpr uint64_t kSweepInterval = 600;  // frames between sweeps of vanished GPU copies

// The pointers are borrowed for one frame. The mesh pointer survives later uploads because an
// unordered_map does not move its elements when it grows.
struct DrawItem {
  const Node* node = nullptr;
  const gl::GpuMesh* mesh = nullptr;
  const Material* material = nullptr;
  float viewDepth = 0.0f;  // view-space z of the bounds' centre: more negative is farther
};

// Planes of the view frustum from a view-projection matrix; inside is where every plane's
// equation is non-negative.
struct Frustum {
  std::array<glm::vec4, 6> planes;

  // A point is inside when -w <= x <= w in clip space, and likewise for y and z, so w + x and w -
  // x give the left and right planes. glm stores columns, hence the row lookups. The planes are
  // not normalised, as only the sign of the test matters.
  explicit Frustum(const glm::mat4& m) {
    const glm::vec4 x = glm::row(m, 0), y = glm::row(m, 1), z = glm::row(m, 2), w = glm::row(m, 3);
    planes = {w + x, w - x, w + y, w - y, w + z, w - z};
  }

  // The last term is how far the box reaches along the plane's normal. With normal (1, 0, 0),
  // offset 1 and centre x = -1.5, a half extent of 0.25 gives -0.25 and is outside, while 0.5
  // gives 0 and is kept. A box beyond a frustum corner may pass although nothing of it shows, but
  // no box that reaches inside is dropped.
  bool Touches(glm::vec3 center, glm::vec3 extent) const {
    for (const glm::vec4& p : planes) {
      const glm::vec3 n(p);
      if (glm::dot(n, center) + p.w + glm::dot(glm::abs(n), extent) < 0.0f) return false;
    }
    return true;
  }
};

// The GL state the renderer changes, recorded so that a setter calls GL only on a change.
class StateCache {
 public:
  void Apply() {
    glEnable(GL_DEPTH_TEST);
    // An equal depth passes, so of two surfaces at the same depth the one drawn later shows.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClearStencil(0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    glEnable(GL_MULTISAMPLE);
    depthTest_ = depthWrite_ = cull_ = true;
    blend_ = false;
    // Objects may have been bound directly before this call, so no binding is assumed.
    ForgetBindings();
  }

  void ForgetBindings() {
    program_ = vertexArray_ = kUnknown;
    activeUnit_ = -1;
    textures_.fill(kUnknown);
  }

  void DepthTest(bool on) { Toggle(GL_DEPTH_TEST, on, depthTest_); }
  void Cull(bool on) { Toggle(GL_CULL_FACE, on, cull_); }
  void Blend(bool on) { Toggle(GL_BLEND, on, blend_); }
  void DepthWrite(bool on) {
    if (on == depthWrite_) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    depthWrite_ = on;
  }
  void Program(GLuint id) {
    if (id == program_) return;
    glUseProgram(id);
    program_ = id;
  }
  void VertexArray(GLuint id) {
    if (id == vertexArray_) return;
    glBindVertexArray(id);
    vertexArray_ = id;
  }
  void Texture(GLint unit, GLuint id) {
    GLuint& bound = textures_[static_cast<size_t>(unit)];
    if (id == bound) return;
    if (unit != activeUnit_) {
      // glBindTexture acts on the active unit, so the unit has to be selected first.
      glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
      activeUnit_ = unit;
    }
    glBindTexture(GL_TEXTURE_2D, id);
    bound = id;
  }

 private:
  static constexpr GLuint kUnknown = ~GLuint{0};

  static void Toggle(GLenum cap, bool on, bool& current) {
    if (on == current) return;
    if (on) {
      glEnable(cap);
    } else {
      glDisable(cap);
    }
    current = on;
  }

  bool depthTest_ = true;
  bool depthWrite_ = true;
  bool cull_ = true;
  bool blend_ = false;
  GLuint program_ = kUnknown;
  GLuint vertexArray_ = kUnknown;
  GLint activeUnit_ = -1;
  std::array<GLuint, 3> textures_{};
};

// Lives until the program ends, so a DrawItem may point to it.
const Material& DefaultMaterial() {
  static const Material material;
  return material;
}

// The world-space box around a local box: its centre and half extent.
void WorldBounds(const glm::mat4& world, glm::vec3 lo, glm::vec3 hi, glm::vec3& center,
                 glm::vec3& extent) {
  const glm::vec3 c = (lo + hi) * 0.5f;
  const glm::vec3 e = (hi - lo) * 0.5f;
  center = glm::vec3(world * glm::vec4(c, 1.0f));
  // Absolute columns give the largest reach on each world axis without transforming eight corners.
  // Turned 90 degrees about z, half extents (2, 1, 0) become (1, 2, 0). The box can be larger than
  // the mesh needs, which only makes culling more cautious.
  extent = glm::abs(glm::vec3(world[0])) * e.x + glm::abs(glm::vec3(world[1])) * e.y +
           glm::abs(glm::vec3(world[2])) * e.z;
}

}  // namespace

struct GlRenderer::State {
  gl::Programs programs;
  gl::ResourceCache cache;
  StateCache gl;
  GLuint quadVertexArray = 0;
  GLuint quadBuffer = 0;
  GLuint labelSampler = 0;
  bool released = false;

  glm::vec4 clearColor{0.0f};
  // x, y, width, height as they were asked for, so z and w hold the size and may be negative.
  glm::ivec4 viewport{0};

  RenderOptions options;

  // Per frame, kept between frames for their capacity.
  uint64_t frame = 0;
  glm::mat4 view{1.0f};
  glm::mat4 viewProjection{1.0f};
  gl::SceneLights lights;  // with the camera position
  gl::SceneLights previousLights;
  bool useVariants = false;  // this frame: the lights are those of the previous frame
  // These lists point into the scene and the cache, so the scene must not change between
  // collecting and drawing.
  std::vector<DrawItem> opaque;
  std::vector<DrawItem> transparent;
  std::vector<const Node*> labels;
  RenderStats stats;

  void Init();
  void MakeLabelQuad();
  void ReleaseAll();
  void BeginFrame(Node& scene, Node& cam);
  void Collect(const Node& node, const Frustum& frustum);
  void CollectMesh(const Node& node, const Frustum& frustum);
  void CollectLight(const Node& node);
  void DrawMeshes(const std::vector<DrawItem>& items);
  void DrawMesh(const DrawItem& item);
  void UseStandard(const Material& m, const glm::mat4& world);
  void UsePbr(const Material& m, const glm::mat4& world);
  void UseUnlit(const Material& m, const glm::mat4& world);
  void SetFrameUniforms(gl::FrameUniforms& u);
  void DrawLabels();
  void DrawLabel(const Node& node, float vw, float vh);
};

void GlRenderer::State::Init() {
  programs = gl::BuildPrograms();
  cache.Init();
  MakeLabelQuad();
  // Follows the two calls above because they bind textures and vertex arrays behind the state
  // cache's back.
  gl.Apply();
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, box);
  // Until SetViewport is called, the viewport is the one the context already had.
  viewport = {box[0], box[1], box[2], box[3]};
  opaque.reserve(kDrawListCapacity);
  transparent.reserve(kDrawListCapacity);
  labels.reserve(kDrawListCapacity);
}

void GlRenderer::State::MakeLabelQuad() {
  // A unit square in triangle strip order; the label's rect uniform gives its place and size.
  const float corners[8] = {0, 0, 1, 0, 0, 1, 1, 1};
  glGenVertexArrays(1, &quadVertexArray);
  glBindVertexArray(quadVertexArray);
  glGenBuffers(1, &quadBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, quadBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
  glEnableVertexAttribArray(gl::kPositionSlot);
  glVertexAttribPointer(gl::kPositionSlot, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);

  // Labels are shown pixel for pixel, whatever their textures ask for.
  glGenSamplers(1, &labelSampler);
  glSamplerParameteri(labelSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(labelSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(labelSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(labelSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void GlRenderer::State::ReleaseAll() {
  // GL puts off deleting a program that is still in use, so it is unbound first.
  glUseProgram(0);
  glBindVertexArray(0);
  gl::DeletePrograms(programs);
  cache.Release();
  glDeleteSamplers(1, &labelSampler);
  glDeleteBuffers(1, &quadBuffer);
  glDeleteVertexArrays(1, &quadVertexArray);
  labelSampler = quadBuffer = quadVertexArray = 0;
  released = true;
}

void GlRenderer::State::BeginFrame(Node& scene, Node& cam) {
  // SetFrameUniforms compares this number to tell whether a program already has the frame's
  // values, so it must change before anything is drawn.
  ++frame;
  if (frame % kSweepInterval == 0) cache.SweepExpired();
  stats = RenderStats{};
  opaque.clear();
  transparent.clear();
  labels.clear();
  // Saved before the reset, so that Render can compare the two frames' lights.
  previousLights = lights;
  lights = gl::SceneLights{};

  // World transforms come first, since the view, the bounds and the light positions are all read
  // from them.
  UpdateWorldTransforms(scene);
  // A camera outside the scene still needs its own transform.
  if (cam.parent == nullptr && &cam != &scene) UpdateWorldTransforms(cam);
  view = CameraView(cam);
  viewProjection = CameraProjection(cam) * view;
  lights.cameraPosition = glm::vec3(cam.world[3]);
}

void GlRenderer::State::Collect(const Node& node, const Frustum& frustum) {
  // Lights inside a hidden group are left out too, so hiding it can change the shading elsewhere.
  if (!node.visible) return;  // hides the whole subtree
  switch (node.kind) {
    case NodeKind::Mesh:
      CollectMesh(node, frustum);
      break;
    case NodeKind::AmbientLight:
    case NodeKind::PointLight:
      CollectLight(node);
      break;
    case NodeKind::Label:
      labels.push_back(&node);
      break;
    case NodeKind::Group:
    case NodeKind::Camera:
      break;
  }
  // Children are visited even when their parent mesh was culled or skipped, as its bounds do not
  // include them.
  for (const NodePtr& child : node.children) Collect(*child, frustum);
}

void GlRenderer::State::CollectMesh(const Node& node, const Frustum& frustum) {
  if (!node.geometry) return;
  // The upload happens before culling because the local bounds are kept with the GPU copy, so even
  // a mesh out of view is uploaded when first met.
  const gl::GpuMesh& mesh = cache.Mesh(node.geometry);
  if (!mesh.valid) {
    ++stats.skipped;
    return;
  }
  glm::vec3 center, extent;
  WorldBounds(node.world, mesh.boundsMin, mesh.boundsMax, center, extent);
  if (!frustum.Touches(center, extent)) {
    ++stats.meshesCulled;
    return;
  }
  // Only the first material is used; a missing or null one falls back to the default.
  const Material* material = node.materials.empty() ? nullptr : node.materials.front().get();
  if (material == nullptr) material = &DefaultMaterial();
  const float depth = (view * glm::vec4(center, 1.0f)).z;
  (material->transparent ? transparent : opaque)
      .push_back(DrawItem{.node = &node, .mesh = &mesh, .material = material, .viewDepth = depth});
}

void GlRenderer::State::CollectLight(const Node& node) {
  const glm::vec3 color = node.light.color * node.light.intensity;
  if (node.kind == NodeKind::AmbientLight) {
    lights.ambient += color;
    return;
  }
  // Lights beyond the fourth are dropped in tree order, not by distance or brightness. Ambient
  // lights have no such limit, as they add up to one colour.
  if (lights.pointCount == kMaxPointLights) return;
  const size_t i = static_cast<size_t>(lights.pointCount++);
  lights.positions[i] = glm::vec3(node.world[3]);
  lights.colors[i] = color;
  lights.decays[i] = {node.light.linearDecay, node.light.quadraticDecay};
}

// The program must be current, because glUniform calls write to the program in use. A program
// keeps its uniforms between draws, so further meshes drawn with it in the same frame return at
// once.
void GlRenderer::State::SetFrameUniforms(gl::FrameUniforms& u) {
  if (u.setForFrame == frame) return;
  u.setForFrame = frame;
  glUniformMatrix4fv(u.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
  glUniform3fv(u.cameraPosition, 1, glm::value_ptr(lights.cameraPosition));
  glUniform3fv(u.ambientLight, 1, glm::value_ptr(lights.ambient));
  if (lights.pointCount == 0) return;
  // One call sends pointCount consecutive entries, starting at the first.
  glUniform3fv(u.pointPosition, lights.pointCount, glm::value_ptr(lights.positions[0]));
  glUniform3fv(u.pointColor, lights.pointCount, glm::value_ptr(lights.colors[0]));
  glUniform2fv(u.pointDecay, lights.pointCount, glm::value_ptr(lights.decays[0]));
}

void GlRenderer::State::UseStandard(const Material& m, const glm::mat4& world) {
  gl::LitVariant* variant = useVariants ? gl::LitVariantFor(programs, m, lights) : nullptr;
  gl::StandardProgram& p =
      variant != nullptr ? variant->standard : gl::StandardFor(programs, lights.pointCount);
  gl.Program(p.id);
  SetFrameUniforms(p.frame);
  // The inverse transpose keeps normals perpendicular under uneven scale. With x scaled by 2,
  // normal (1, 1, 0) becomes (0.5, 1, 0) and tangent (1, -1, 0) becomes (2, -1, 0), whose dot
  // product is still 0.
  const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(world));
  // GL ignores a value sent to location -1, so these calls also serve a program that lacks some of
  // the uniforms.
  glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(world));
  glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
  glUniform3fv(p.ambientColor, 1, glm::value_ptr(m.ambientColor));
  glUniform3fv(p.diffuseColor, 1, glm::value_ptr(m.diffuseColor));
  glUniform3fv(p.specularColor, 1, glm::value_ptr(m.specularColor));
  glUniform1f(p.shininess, m.shininess);
  glUniform3fv(p.emissiveColor, 1, glm::value_ptr(m.emissiveColor));
  glUniform1f(p.opacity, m.opacity);
}

void GlRenderer::State::UsePbr(const Material& m, const glm::mat4& world) {
  // All three names are fetched before any is bound, because an upload binds its texture to unit 0
  // and would displace the base colour.
  const GLuint base = cache.TextureName(m.baseColorTexture);
  const GLuint metallicRoughness = cache.TextureName(m.metallicRoughnessTexture);
  const GLuint emissive = cache.TextureName(m.emissiveTexture);
  if (cache.TakeBindingsChanged()) gl.ForgetBindings();
  gl.Texture(gl::kBaseColorUnit, base);
  gl.Texture(gl::kMetallicRoughnessUnit, metallicRoughness);
  gl.Texture(gl::kEmissiveUnit, emissive);

  gl::LitVariant* variant = useVariants ? gl::LitVariantFor(programs, m, lights) : nullptr;
  gl::PbrProgram& p = variant != nullptr ? variant->pbr : gl::PbrFor(programs, lights.pointCount);
  gl.Program(p.id);
  SetFrameUniforms(p.frame);
  const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(world));
  glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(world));
  glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
  glUniform4fv(p.baseColorFactor, 1, glm::value_ptr(m.baseColorFactor));
  glUniform1f(p.metallicFactor, m.metallicFactor);
  glUniform1f(p.roughnessFactor, m.roughnessFactor);
  glUniform3fv(p.emissiveColor, 1, glm::value_ptr(m.emissiveColor));
  glUniform1f(p.opacity, m.opacity);
}

void GlRenderer::State::UseUnlit(const Material& m, const glm::mat4& world) {
  const gl::UnlitProgram& p = programs.unlit;
  gl.Program(p.id);
  // Sent for each mesh, since this program has no record of the frame it was last set for.
  glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
  glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(world));
  glUniform3fv(p.color, 1, glm::value_ptr(m.diffuseColor));
  glUniform1f(p.opacity, m.opacity);
}

void GlRenderer::State::DrawMesh(const DrawItem& item) {
  const Material& m = *item.material;
  // With the depth test off GL writes no depth either, so such a mesh does not hide what is drawn
  // after it. Blending and the depth mask are set by Render for the whole list.
  gl.DepthTest(m.depthTest);
  gl.Cull(!m.doubleSided);
  switch (m.kind) {
    case Material::Kind::Standard:
      UseStandard(m, item.node->world);
      break;
    case Material::Kind::MetallicRoughness:
      UsePbr(m, item.node->world);
      break;
    case Material::Kind::Unlit:
      UseUnlit(m, item.node->world);
      break;
  }
  const gl::GpuMesh& mesh = *item.mesh;
  gl.VertexArray(mesh.vao);
  if (mesh.indexed) {
    // The null pointer is an offset into the index buffer stored in the vertex array, so drawing
    // starts at the first index.
    glDrawElements(mesh.mode, mesh.count, GL_UNSIGNED_INT, nullptr);
  } else {
    glDrawArrays(mesh.mode, 0, mesh.count);
  }
  ++stats.meshesDrawn;
}

void GlRenderer::State::DrawMeshes(const std::vector<DrawItem>& items) {
  for (const DrawItem& item : items) DrawMesh(item);
}

void GlRenderer::State::DrawLabel(const Node& node, float vw, float vh) {
  const Label& label = node.label;
  const float s = label.pixelScale;
  // Written as !(s > 0) so that NaN is refused along with zero and negative scales.
  if (!label.image || !(s > 0.0f) || !std::isfinite(s)) {
    ++stats.skipped;
    return;
  }
  // Uploaded before binding, since an upload changes the texture on unit 0, which labels use.
  const gl::GpuTexture& image = cache.Upload(label.image);
  if (cache.TakeBindingsChanged()) gl.ForgetBindings();
  if (!image.valid) return;  // nothing rasterised yet
  gl.VertexArray(quadVertexArray);
  gl.Texture(gl::kLabelUnit, image.id);
  // The node holds the box's top-left in window units; the content starts one band lower.
  const float x = node.world[3].x;
  const float y = node.world[3].y + kLabelBand;
  // Window y runs down and device y runs up, hence the flipped sign. In an 800 x 600 viewport with
  // s = 1, x = 200 and y = 150 give left -0.5 and top 0.5. The scale moves the corner but not the
  // size: an image 80 pixels wide spans 0.2, which is 80 pixels.
  glUniform4f(programs.label.rect, 2.0f * s * x / vw - 1.0f, 1.0f - 2.0f * s * y / vh,
              2.0f * static_cast<float>(image.width) / vw,
              2.0f * static_cast<float>(image.height) / vh);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  ++stats.labelsDrawn;
}

void GlRenderer::State::DrawLabels() {
  const float vw = static_cast<float>(viewport.z);
  const float vh = static_cast<float>(viewport.w);
  // An empty viewport would make DrawLabel divide by zero.
  if (labels.empty() || vw <= 0.0f || vh <= 0.0f) return;
  gl.DepthTest(false);
  gl.Blend(true);
  gl.Cull(false);
  gl.Program(programs.label.id);
  glBindSampler(gl::kLabelUnit, labelSampler);
  for (const Node* node : labels) DrawLabel(*node, vw, vh);
  // Unit 0 also carries the base colour texture, and a sampler left there would override its
  // filtering in later mesh draws.
  glBindSampler(gl::kLabelUnit, 0);
}

bool GlRenderer::ContextIsUsable() {
  // epoxy reports the version as ten times the major number plus the minor, so 3.3 is 33.
  return epoxy_is_desktop_gl() && epoxy_gl_version() >= 33;
}

GlRenderer::GlRenderer() : state_(std::make_unique<State>()) {
  state_->Init();
}

// Defined here, where State is complete, because the unique_ptr needs its full type to delete it.
GlRenderer::~GlRenderer() = default;

void GlRenderer::SetClearColor(glm::vec4 color) {
  state_->clearColor = color;
  if (state_->released) return;
  glClearColor(color.r, color.g, color.b, color.a);
}

void GlRenderer::SetViewport(int x, int y, int width, int height) {
  state_->viewport = {x, y, width, height};
  if (state_->released) return;
  // GL refuses negative sizes, so they are raised to 0 for the call while the recorded viewport
  // keeps what was given.
  glViewport(x, y, std::max(width, 0), std::max(height, 0));
}

glm::ivec4 GlRenderer::Viewport() const {
  return state_->viewport;
}

void GlRenderer::Clear() {
  if (state_->released) return;
  // Render leaves depth writes off after its blended meshes, so this matters from the second frame
  // on.
  state_->gl.DepthWrite(true);  // a masked depth buffer would not be cleared
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

bool GlRenderer::Render(Node& scene, Node& cam) {
  State& s = *state_;
  if (s.released) return false;
  s.BeginFrame(scene, cam);
  s.Collect(scene, Frustum(s.viewProjection));
  // Compiling the lights in pays only while they stay as they are: a frame whose camera or lights
  // moved draws with the general programs.
  s.useVariants = s.options.shaderVariants && s.lights == s.previousLights;

  s.gl.Blend(false);
  s.gl.DepthWrite(true);
  s.DrawMeshes(s.opaque);

  // Back to front, so that each blended surface covers what lies behind it.
  std::sort(s.transparent.begin(), s.transparent.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.viewDepth < b.viewDepth; });
  // View depths are negative in front of the camera, so ascending order puts -10 before -2. The
  // depth is that of each box's centre, so surfaces that cross each other can still blend in the
  // wrong order.
  s.gl.Blend(true);
  // Blended meshes are still tested against opaque depth but write none, so one does not block
  // another.
  s.gl.DepthWrite(false);
  s.DrawMeshes(s.transparent);

  s.DrawLabels();

  bool ok = s.stats.skipped == 0;
  // GL may hold several error flags and each call clears one. The bound of 16 ends the loop if the
  // context keeps reporting errors. A false result does not mean that nothing was drawn.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) ok = false;
  return ok;
}

void GlRenderer::Release() {
  if (state_->released) return;
  state_->ReleaseAll();
}

void GlRenderer::SetOptions(const RenderOptions& options) {
  state_->options = options;
}

const RenderOptions& GlRenderer::Options() const {
  return state_->options;
}

// The reference shows the next frame's numbers once Render runs again; copy it to keep them.
const RenderStats& GlRenderer::LastStats() const {
  return state_->stats;
}

bool GlRenderer::ReadPixels(int x, int y, int width, int height, uint8_t* rgba) const {
  if (state_->released || width <= 0 || height <= 0) return false;
  // Rows are packed without padding, so rgba must have room for width * height * 4 bytes.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace platform
