#include "platform/gl/gl_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/base/diag.hpp"
#include "platform/gl/frame_damage.hpp"
#include "platform/gl/frame_records.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_frame_target.hpp"
#include "platform/gl/gl_programs.hpp"
#include "platform/gl/gl_resources.hpp"
#include "platform/gl/gl_state_cache.hpp"
#include "platform/text/text.hpp"

namespace platform {
namespace {

using frame::DrawItem;
using frame::PixelRect;
using frame::ScreenBox;

constexpr size_t kDrawListCapacity = 512;
constexpr uint64_t kSweepInterval = 600;  // frames between sweeps of vanished GPU copies
constexpr int kFrameSamples = 8;          // asked for; the driver may offer fewer
constexpr GLenum kFrameDepthFormat = GL_DEPTH24_STENCIL8;
constexpr int kLineScissorMargin = 4;  // pixels; llvmpipe's lines are as drawn whole from 2 on

void Scissor(const PixelRect& r, int margin = 0) {
  glScissor(r.x0 - margin, r.y0 - margin, r.x1 - r.x0 + 2 * margin, r.y1 - r.y0 + 2 * margin);
}

const Material& DefaultMaterial() {
  static const Material material;
  return material;
}

}  // namespace

struct GlRenderer::State {
  gl::Programs programs;
  gl::ResourceCache cache;
  gl::StateCache gl;
  GLuint quadVertexArray = 0;
  GLuint quadBuffer = 0;
  GLuint labelSampler = 0;
  bool released = false;  // no GL objects: released, or gone with a lost context
  bool lost = false;      // gone with the context: RestoreContext makes them again

  // The frame is drawn into a target of the renderer's own (gl_frame_target.hpp). The first is
  // made at start-up, where a refusal is fatal; should the driver refuse one for a new window
  // size, frames go straight to the window, which has no depth buffer: meshes are then drawn
  // without a depth test.
  gl::FrameTarget frameTarget;
  bool frameTargetFailed = false;

  glm::vec4 clearColor{0.0f};
  glm::ivec4 viewport{0};
  glm::ivec2 framebufferSize{0};
  bool clearPending = false;  // asked for and not yet done

  RenderOptions options;

  // What the frame target shows, and what changed since.
  frame::FrameHistory history;
  bool partial = false;                // this frame redraws the damaged rectangles only
  bool windowKeepsFrame = false;       // the window's back buffer holds the frame last finished
  const PixelRect* drawing = nullptr;  // the rectangle being redrawn, when partial
  std::vector<ScreenBox> labelBoxes;   // this frame's, in the order of labels

  // Per frame, kept between frames for their capacity.
  uint64_t frame = 0;
  uint64_t pass = 0;  // raised whenever the camera or lights the programs hold must be set again
  glm::mat4 view{1.0f};
  glm::mat4 viewProjection{1.0f};
  frame::SceneLights lights;  // with the camera position
  frame::SceneLights previousLights;
  bool useVariants = false;  // this frame: the lights are those of the previous frame
  std::vector<DrawItem> opaque;
  std::vector<DrawItem> transparent;
  std::vector<const Node*> labels;
  RenderStats stats;

  void Init();
  frame::FrameView View() const {
    return frame::FrameView{.viewProjection = viewProjection,
                            .lights = lights,
                            .viewport = viewport,
                            .clearColor = clearColor};
  }
  void MakeLabelQuad();
  void UseFrameTarget();
  void MakeFrameTarget(glm::ivec2 size);
  void DeleteFrameTarget();
  void ReleaseAll();
  void BeginFrame(Node& scene, Node& cam);
  void Collect(const Node& node, const frame::MeshPlacement& place);
  void CollectMesh(const Node& node, const frame::MeshPlacement& place);
  void ApplyPendingClear();
  bool FindChangesOnly();
  void DrawScene();
  bool Touches(const ScreenBox& box) const;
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
  gl.Apply();
  GLint box[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_VIEWPORT, box);
  viewport = {box[0], box[1], box[2], box[3]};
  frameTarget.samples = gl::FrameSamplesFor(kFrameSamples);
  opaque.reserve(kDrawListCapacity);
  history.before.reserve(kDrawListCapacity);
  history.now.reserve(kDrawListCapacity);
  labelBoxes.reserve(kDrawListCapacity);
  transparent.reserve(kDrawListCapacity);
  labels.reserve(kDrawListCapacity);
}

void GlRenderer::State::MakeLabelQuad() {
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
  glUseProgram(0);
  glBindVertexArray(0);
  gl::DeletePrograms(programs);
  cache.Release();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  DeleteFrameTarget();
  glDeleteSamplers(1, &labelSampler);
  glDeleteBuffers(1, &quadBuffer);
  glDeleteVertexArrays(1, &quadVertexArray);
  labelSampler = quadBuffer = quadVertexArray = 0;
  released = true;
}

void GlRenderer::State::UseFrameTarget() {
  if (!frameTargetFailed && framebufferSize != frameTarget.size) MakeFrameTarget(framebufferSize);
  glBindFramebuffer(GL_FRAMEBUFFER, frameTarget.framebuffer);
}

void GlRenderer::State::MakeFrameTarget(glm::ivec2 size) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  DeleteFrameTarget();
  if (size.x <= 0 || size.y <= 0) return;
  frameTargetFailed = !gl::MakeFrameTarget(frameTarget, size, kFrameDepthFormat);
  gl.ForgetBindings();
}

void GlRenderer::State::DeleteFrameTarget() {
  gl::DeleteFrameTarget(frameTarget);
  frame::ForgetFrame(history);
}

void GlRenderer::State::BeginFrame(Node& scene, Node& cam) {
  ++frame;
  ++pass;
  if (frame % kSweepInterval == 0) cache.SweepExpired();
  stats = RenderStats{};
  opaque.clear();
  transparent.clear();
  labels.clear();
  previousLights = lights;
  lights = frame::SceneLights{};

  UpdateWorldTransforms(scene);
  // A camera outside the scene still needs its own transform.
  if (cam.parent == nullptr && &cam != &scene) UpdateWorldTransforms(cam);
  view = CameraView(cam);
  viewProjection = CameraProjection(cam) * view;
  lights.cameraPosition = glm::vec3(cam.world[3]);
}

void GlRenderer::State::Collect(const Node& node, const frame::MeshPlacement& place) {
  if (!node.visible) return;  // hides the whole subtree
  switch (node.kind) {
    case NodeKind::Mesh:
      CollectMesh(node, place);
      break;
    case NodeKind::AmbientLight:
    case NodeKind::PointLight:
      frame::AddLight(lights, node);
      break;
    case NodeKind::Label:
      labels.push_back(&node);
      break;
    case NodeKind::Group:
    case NodeKind::Camera:
      break;
  }
  for (const NodePtr& child : node.children) Collect(*child, place);
}

void GlRenderer::State::CollectMesh(const Node& node, const frame::MeshPlacement& place) {
  if (!node.geometry) return;
  const gl::GpuMesh& mesh = cache.Mesh(node.geometry);
  if (!mesh.valid) {
    ++stats.skipped;
    return;
  }
  DrawItem item;
  item.node = &node;
  item.mesh = &mesh;
  if (!frame::PlaceMesh(place, mesh.boundsMin, mesh.boundsMax, item)) {
    ++stats.meshesCulled;
    return;
  }
  const Material* material = node.materials.empty() ? nullptr : node.materials.front().get();
  item.material = material != nullptr ? material : &DefaultMaterial();
  (item.material->transparent ? transparent : opaque).push_back(item);
}

void GlRenderer::State::SetFrameUniforms(gl::FrameUniforms& u) {
  if (u.setForPass == pass) return;
  u.setForPass = pass;
  glUniformMatrix4fv(u.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
  glUniform3fv(u.cameraPosition, 1, glm::value_ptr(lights.cameraPosition));
  glUniform3fv(u.ambientLight, 1, glm::value_ptr(lights.ambient));
  if (lights.pointCount == 0) return;
  glUniform3fv(u.pointPosition, lights.pointCount, glm::value_ptr(lights.positions[0]));
  glUniform3fv(u.pointColor, lights.pointCount, glm::value_ptr(lights.colors[0]));
  glUniform2fv(u.pointDecay, lights.pointCount, glm::value_ptr(lights.decays[0]));
}

void GlRenderer::State::UseStandard(const Material& m, const glm::mat4& world) {
  gl::LitVariant* variant = useVariants ? gl::LitVariantFor(programs, m, lights) : nullptr;
  if (variant != nullptr) ++stats.meshesFromVariants;
  gl::StandardProgram& p =
      variant != nullptr ? variant->standard : gl::StandardFor(programs, lights.pointCount);
  gl.Program(p.id);
  SetFrameUniforms(p.frame);
  const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(world));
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
  gl::LitVariant* variant = useVariants ? gl::LitVariantFor(programs, m, lights) : nullptr;
  if (variant != nullptr) ++stats.meshesFromVariants;
  // A variant without texture reads draws with no textures bound: a software driver carries
  // every bound texture along with each draw.
  const bool textured = variant == nullptr || variant->key.textured;
  const GLuint base = textured ? cache.TextureName(m.baseColorTexture) : 0;
  const GLuint metallicRoughness = textured ? cache.TextureName(m.metallicRoughnessTexture) : 0;
  const GLuint emissive = textured ? cache.TextureName(m.emissiveTexture) : 0;
  if (cache.TakeBindingsChanged()) gl.ForgetBindings();
  gl.Texture(gl::kBaseColorUnit, base);
  gl.Texture(gl::kMetallicRoughnessUnit, metallicRoughness);
  gl.Texture(gl::kEmissiveUnit, emissive);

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
  glUniformMatrix4fv(p.viewProjection, 1, GL_FALSE, glm::value_ptr(viewProjection));
  glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(world));
  glUniform3fv(p.color, 1, glm::value_ptr(m.diffuseColor));
  glUniform1f(p.opacity, m.opacity);
}

void GlRenderer::State::DrawMesh(const DrawItem& item) {
  const Material& m = *item.material;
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
    glDrawElements(mesh.mode, mesh.count, GL_UNSIGNED_INT, nullptr);
  } else {
    glDrawArrays(mesh.mode, 0, mesh.count);
  }
  ++stats.meshesDrawn;
}

bool GlRenderer::State::Touches(const ScreenBox& box) const {
  return !partial || !box.bounded || box.rect.Overlaps(*drawing);
}

void GlRenderer::State::DrawMeshes(const std::vector<DrawItem>& items) {
  for (const DrawItem& item : items) {
    if (!Touches(item.box)) continue;
    // A software rasteriser may place a line's samples differently next to where the scissor
    // box cuts it: lines are drawn with the box a little wider, and the rectangle's stencil mark
    // keeps them inside it. Lines pass the same stencil test in every frame (only its reference
    // differs), so that no driver builds their code twice.
    const bool lines = item.mesh->mode == GL_LINES;
    if (lines) {
      if (partial) Scissor(*drawing, kLineScissorMargin);
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GL_EQUAL, partial ? 1 : 0, 0xFF);
    }
    DrawMesh(item);
    if (lines) {
      glDisable(GL_STENCIL_TEST);
      if (partial) Scissor(*drawing);
    }
  }
}

void GlRenderer::State::ApplyPendingClear() {
  if (!clearPending) return;
  clearPending = false;
  partial = false;  // the frame is whole again
  frame::ForgetFrame(history);
  gl.DepthWrite(true);  // a masked depth buffer would not be cleared
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// With the last frame's pixels kept and nothing but drawables changed, the frame redraws only the
// rectangles where they were and are. False when the frame must be cleared and drawn whole.
bool GlRenderer::State::FindChangesOnly() {
  if (!options.redrawChangesOnly || !clearPending || frameTarget.framebuffer == 0 ||
      !frame::FindChangesOnly(history, View(), framebufferSize)) {
    return false;
  }
  partial = true;
  clearPending = false;
  const frame::Damage& damage = history.damage;
  stats.restoredRectangles = static_cast<int>(damage.count);
  stats.unchanged = frame::IsUnchanged(history);
  for (const frame::Drawn& d : history.now) stats.drawablesKept += !IsDamaged(damage, d.box);
  return true;
}

// Everything that touches the rectangle being drawn (everything, in a frame drawn whole), in the
// frame's order: inside the rectangle that is the picture the whole frame would give.
void GlRenderer::State::DrawScene() {
  gl.Blend(false);
  gl.DepthWrite(true);
  DrawMeshes(opaque);
  gl.Blend(true);
  gl.DepthWrite(false);
  DrawMeshes(transparent);
  DrawLabels();
}

void GlRenderer::State::DrawLabel(const Node& node, float vw, float vh) {
  const Label& label = node.label;
  const float s = label.pixelScale;
  if (!label.image || !(s > 0.0f) || !std::isfinite(s)) {
    ++stats.skipped;
    return;
  }
  const gl::GpuTexture& image = cache.Upload(label.image);
  if (cache.TakeBindingsChanged()) gl.ForgetBindings();
  if (!image.valid) return;  // nothing rasterised yet
  gl.VertexArray(quadVertexArray);
  gl.Texture(gl::kLabelUnit, image.id);
  // The node holds the box's top-left in window units; the content starts one band lower.
  const float x = node.world[3].x;
  const float y = node.world[3].y + kLabelBand;
  glUniform4f(programs.label.rect, 2.0f * s * x / vw - 1.0f, 1.0f - 2.0f * s * y / vh,
              2.0f * static_cast<float>(image.width) / vw,
              2.0f * static_cast<float>(image.height) / vh);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  ++stats.labelsDrawn;
}

void GlRenderer::State::DrawLabels() {
  const float vw = static_cast<float>(viewport.z);
  const float vh = static_cast<float>(viewport.w);
  if (labels.empty() || vw <= 0.0f || vh <= 0.0f) return;
  gl.DepthTest(false);
  gl.Blend(true);
  gl.Cull(false);
  gl.Program(programs.label.id);
  glBindSampler(gl::kLabelUnit, labelSampler);
  for (size_t i = 0; i < labels.size(); ++i) {
    if (Touches(labelBoxes[i])) DrawLabel(*labels[i], vw, vh);
  }
  glBindSampler(gl::kLabelUnit, 0);
}

bool GlRenderer::ContextIsUsable() {
  return gl::ContextOffersDialect();
}

GlRenderer::GlRenderer() : state_(std::make_unique<State>()) {
  state_->Init();
}

GlRenderer::~GlRenderer() = default;

void GlRenderer::SetClearColor(glm::vec4 color) {
  state_->clearColor = color;
  if (state_->released) return;
  glClearColor(color.r, color.g, color.b, color.a);
}

void GlRenderer::SetViewport(int x, int y, int width, int height) {
  state_->viewport = {x, y, width, height};
  if (state_->released) return;
  glViewport(x, y, std::max(width, 0), std::max(height, 0));
}

glm::ivec4 GlRenderer::Viewport() const {
  return state_->viewport;
}

void GlRenderer::SetFramebufferSize(glm::ivec2 size) {
  state_->framebufferSize = size;
}

// Done by the next Render, or only in the rectangles it redraws.
void GlRenderer::Clear() {
  if (state_->released) return;
  state_->clearPending = true;
}

void GlRenderer::FinishFrame() {
  State& s = *state_;
  if (s.released) return;
  s.UseFrameTarget();
  s.ApplyPendingClear();
  if (s.frameTarget.framebuffer == 0) return;
  const auto rects = ChangedRects();
  gl::PresentFrameTarget(s.frameTarget, s.windowKeepsFrame ? rects : rects.first(0));
  s.history.shown = true;
}

void GlRenderer::SetWindowKeepsFrame(bool keeps) {
  state_->windowKeepsFrame = keeps;
}

std::span<const PixelRect> GlRenderer::ChangedRects() const {
  const frame::Damage& damage = state_->history.damage;
  return std::span(damage.rects).first(state_->partial ? damage.count : 0);
}

bool GlRenderer::IsFrameUnchanged() const {
  const State& s = *state_;
  return s.history.shown && !s.clearPending && s.framebufferSize == s.frameTarget.size;
}

int GlRenderer::FrameSamples() const {
  return state_->frameTarget.samples;
}

KeptMemory GlRenderer::Kept() const {
  const State& s = *state_;
  const gl::FrameTarget& target = s.frameTarget;
  const int64_t samples = target.framebuffer != 0 ? std::max(target.samples, 1) : 0;
  const int64_t frame = int64_t{4} * target.size.x * target.size.y * samples;
  return KeptMemory{.frameColour = frame, .frameDepth = frame};
}

bool GlRenderer::Render(Node& scene, Node& cam) {
  State& s = *state_;
  if (s.released) return false;
  s.BeginFrame(scene, cam);
  const frame::Frustum frustum(s.viewProjection);
  s.Collect(scene, {.frustum = frustum,
                    .view = s.view,
                    .viewProjection = s.viewProjection,
                    .viewport = s.viewport});
  // Compiling the lights in pays only while they stay as they are: a frame whose camera or lights
  // moved draws with the general programs.
  s.useVariants = s.options.shaderVariants && s.lights == s.previousLights;
  s.UseFrameTarget();
  // A frame that starts from a clear shows just what is drawn.
  const bool fromClear = s.clearPending;
  frame::RecordDrawn(s.opaque, s.transparent, s.labels, s.viewport, s.history.now, s.labelBoxes);
  // Back to front, so that each blended surface covers what lies behind it.
  std::sort(s.transparent.begin(), s.transparent.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.viewDepth < b.viewDepth; });
  s.partial = false;
  if (s.FindChangesOnly()) {
    const frame::Damage& damage = s.history.damage;
    glEnable(GL_SCISSOR_TEST);
    for (size_t k = 0; k < damage.count; ++k) {
      const PixelRect& r = damage.rects[k];
      s.drawing = &r;
      Scissor(r);
      s.gl.DepthWrite(true);  // a masked depth buffer would not be cleared
      glClearStencil(1);      // the rectangle's mark while it is drawn; 0 everywhere else
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
      s.DrawScene();
      glClearStencil(0);
      glClear(GL_STENCIL_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
  } else {
    s.ApplyPendingClear();
    s.DrawScene();
  }
  frame::EndFrame(s.history, s.View(), s.frameTarget.framebuffer != 0 && fromClear,
                  s.stats.unchanged);

  bool ok = s.stats.skipped == 0;
  for (int i = 0; s.options.readErrorsEachFrame && i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    ok = false;
  }
  return ok;
}

void GlRenderer::Prepare(Node& scene, Node& cam) {
  State& s = *state_;
  if (s.released) return;
  // The first picture is drawn whole with the general programs: the fewest to build before it
  // is shown.
  const RenderOptions options = s.options;
  s.options = RenderOptions{.shaderVariants = false,
                            .redrawChangesOnly = false,
                            .readErrorsEachFrame = options.readErrorsEachFrame};
  Clear();
  Render(scene, cam);
  s.options = options;
  if (s.frameTargetFailed) Fatal("Error making the frame target: the driver refused a framebuffer");
}

void GlRenderer::PrepareFollowingFrames(Node& scene, Node& cam) {
  State& s = *state_;
  if (s.released) return;
  frame::ForgetFrame(s.history);  // drawn whole, to build what every drawable's frames use
  Clear();
  Render(scene, cam);
}

void GlRenderer::Release() {
  state_->lost = false;
  if (state_->released) return;
  state_->ReleaseAll();
}

// A fresh state holds no GL name; what the game set, and the options, carry over.
void GlRenderer::ForgetContext() {
  if (state_->released) return;
  auto fresh = std::make_unique<State>();
  fresh->clearColor = state_->clearColor;
  fresh->viewport = state_->viewport;
  fresh->framebufferSize = state_->framebufferSize;
  fresh->options = state_->options;
  fresh->released = fresh->lost = true;
  state_ = std::move(fresh);
}

void GlRenderer::RestoreContext() {
  State& s = *state_;
  if (!s.lost) return;
  const glm::ivec4 viewport = s.viewport;
  s.Init();
  s.released = s.lost = false;
  SetClearColor(s.clearColor);
  SetViewport(viewport.x, viewport.y, viewport.z, viewport.w);
}

void GlRenderer::SetOptions(const RenderOptions& options) {
  state_->options = options;
}

const RenderStats& GlRenderer::LastStats() const {
  return state_->stats;
}

bool GlRenderer::ReadPixels(int x, int y, int width, int height, uint8_t* rgba) const {
  if (state_->released || width <= 0 || height <= 0) return false;
  state_->UseFrameTarget();
  state_->ApplyPendingClear();
  return gl::ReadFrameTarget(state_->frameTarget, x, y, width, height, rgba);
}

}  // namespace platform
