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
#include "platform/gl/gl_background.hpp"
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
constexpr size_t kStillCapacity = 64;
constexpr uint64_t kSweepInterval = 600;  // frames between sweeps of vanished GPU copies
constexpr int kFrameSamples = 8;          // asked for; the driver may offer fewer
constexpr GLenum kFrameDepthFormat = GL_DEPTH24_STENCIL8;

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
  gl::StillBackground background;
  bool released = false;  // no GL objects: released, or gone with a lost context
  bool lost = false;      // gone with the context: RestoreContext makes them again

  // The frame is drawn into a target of the renderer's own (gl_frame_target.hpp). The first is
  // made at start-up, where a refusal is fatal; should the driver refuse one for a new window
  // size, frames go straight to the window, which has no depth buffer: meshes are then drawn
  // without a depth test.
  gl::FrameTarget frameTarget;
  bool frameTargetFailed = false;
  bool preparing = false;  // the frame drawn at start-up: its lights are the ones to compile in

  glm::vec4 clearColor{0.0f};
  glm::ivec4 viewport{0};
  glm::ivec2 framebufferSize{0};
  bool clearPending = false;  // asked for and not yet done: a copied still picture replaces it

  RenderOptions options;

  // What the frame target shows, and what changed since.
  frame::FrameHistory history;
  bool partial = false;               // this frame restores and redraws the damaged rectangles only
  std::vector<ScreenBox> labelBoxes;  // this frame's, in the order of labels

  // The kept still picture and what it shows.
  bool stillKept = false;
  frame::FrameView stillView;
  std::vector<frame::DrawnState> stillMeshes;  // in the order of history.now
  std::vector<frame::DrawnState> stillNow;     // this frame's, kept for its capacity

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
  // The kept still picture is in use: the dialect offers it and the options ask for it.
  bool KeepsStillPicture() const { return gl::kStillPictureAvailable && options.keepStillPicture; }
  void MakeLabelQuad();
  void UseFrameTarget();
  void MakeFrameTarget(glm::ivec2 size);
  void DeleteFrameTarget();
  void PrepareLaterPasses();
  void RestoreDamage();
  void ReleaseAll();
  void BeginFrame(Node& scene, Node& cam);
  void Collect(const Node& node, const frame::MeshPlacement& place);
  void CollectMesh(const Node& node, const frame::MeshPlacement& place);
  void ApplyPendingClear();
  bool ShowStillPicture();
  bool ClearChangesOnly();
  bool RedrawStillPicture();
  void DrawMeshes(const std::vector<DrawItem>& items, bool skipStill);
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
  background.Init(frameTarget.samples, kFrameDepthFormat);
  opaque.reserve(kDrawListCapacity);
  history.before.reserve(kDrawListCapacity);
  history.now.reserve(kDrawListCapacity);
  labelBoxes.reserve(kDrawListCapacity);
  stillMeshes.reserve(kStillCapacity);
  stillNow.reserve(kStillCapacity);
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
  background.Release();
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

// A software driver makes the code for a pass when it is first drawn with a given state: this is
// the restore of the frames after the first, drawn within an empty scissor box, which writes
// nothing.
void GlRenderer::State::PrepareLaterPasses() {
  if (!stillKept) return;
  gl.Blend(false);
  gl.Cull(false);
  history.damage.rects[0] = PixelRect{};
  history.damage.count = 1;
  RestoreDamage();
  history.damage.count = 0;
  gl.ForgetBindings();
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
  // Only depth-tested opaque triangles may be kept: drawn ahead of everything else they still
  // end up behind what is in front of them. Lines are all rim, and cheap to draw.
  item.still = node.still && KeepsStillPicture() && mesh.mode == GL_TRIANGLES &&
               item.material->depthTest && !item.material->transparent;
  (item.material->transparent ? transparent : opaque).push_back(item);
}

// Puts the kept picture back in the damaged rectangles and their depth to the far plane, in one
// pass each (a clear within a scissor box is a pass of its own in a software driver). Nothing
// the renderer draws uses the stencil buffer, which the frame's clear left empty.
void GlRenderer::State::RestoreDamage() {
  gl.DepthTest(true);
  gl.DepthWrite(true);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_SCISSOR_TEST);
  const frame::Damage& damage = history.damage;
  for (size_t k = 0; k < damage.count; ++k) {
    const PixelRect& r = damage.rects[k];
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    background.CopyWithFarDepth(viewport);
  }
  glDisable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LEQUAL);
  gl.DepthTest(false);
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

void GlRenderer::State::DrawMeshes(const std::vector<DrawItem>& items, bool skipStill) {
  for (const DrawItem& item : items) {
    if (skipStill && item.still) {
      ++stats.meshesDrawn;
      continue;
    }
    if (partial && !frame::IsDamaged(history.damage, item.box)) {
      ++stats.drawablesKept;
      continue;
    }
    DrawMesh(item);
  }
}

void GlRenderer::State::ApplyPendingClear() {
  if (!clearPending) return;
  clearPending = false;
  frame::ForgetFrame(history);
  gl.DepthWrite(true);  // a masked depth buffer would not be cleared
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Puts the kept still picture in place of the clear, redrawing it first when anything it shows
// has changed. False when the frame must clear and draw its still meshes itself: there are none,
// no clear was asked for (the copy would cover what is there), or the picture cannot be kept.
bool GlRenderer::State::ShowStillPicture() {
  // The still meshes as recorded for this frame, and the boxes they cover on screen.
  const ScreenBox kept = frame::StillDrawn(history.now, stillNow);
  if (stillNow.empty() || !clearPending || !background.Usable()) return false;
  const frame::FrameView view = View();
  const bool pictureChanged = !stillKept || !(view == stillView) || stillNow != stillMeshes;
  const bool depthNeeded = frame::KeptDepthMatters(opaque, transparent);
  // With the last frame's pixels kept and nothing but drawables changed, only where they were
  // and are is restored. A restored rectangle's depth is the far plane's, not the kept one's, so
  // while the kept depth matters only a frame in which nothing changed is kept.
  if (!pictureChanged && options.redrawChangesOnly && frameTarget.framebuffer != 0 &&
      frame::FindChangesOnly(history, view, framebufferSize) &&
      (!depthNeeded || history.damage.count == 0)) {
    gl.Blend(false);
    gl.Cull(false);
    RestoreDamage();
    gl.ForgetBindings();
    partial = true;
    clearPending = false;
    stats.restoredRectangles = static_cast<int>(history.damage.count);
    stats.unchanged = frame::IsUnchanged(history);
    stats.meshesFromStillPicture = static_cast<int>(stillNow.size());
    return true;
  }
  // The picture is drawn anew in the frame itself, which then shows it, its depth included. Its
  // depth is kept from the first frame copied from it that needs the depth, drawn anew to have it.
  if (pictureChanged || (depthNeeded && !background.KeepsDepth())) {
    if (!pictureChanged) background.KeepDepth();
    stillKept = RedrawStillPicture();
    if (!stillKept) return false;
    stillView = view;
    stillMeshes = stillNow;
    stats.stillRedrawn = true;
    clearPending = false;
    stats.meshesFromStillPicture = static_cast<int>(stillNow.size());
    return true;
  }
  // Outside the kept meshes' boxes the picture is the clear colour, which a clear gives for next
  // to nothing; the copy need only cover the boxes, unless the kept depth is copied too.
  const PixelRect whole = frame::ViewportRect(viewport);
  const PixelRect keptRect = kept.rect.Within(whole);
  const bool copyKeptOnly = !depthNeeded && kept.bounded && keptRect.Area() < whole.Area();
  // The copy covers the viewport at most; a clear reaches the whole window.
  if (!frame::IsWholeWindow(viewport, framebufferSize) || copyKeptOnly) {
    ApplyPendingClear();
  } else if (!depthNeeded) {
    gl.DepthWrite(true);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  gl.DepthTest(false);
  gl.Blend(false);
  gl.Cull(false);
  if (copyKeptOnly) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(keptRect.x0, keptRect.y0, keptRect.x1 - keptRect.x0, keptRect.y1 - keptRect.y0);
  }
  const bool copied = background.Copy(viewport, depthNeeded, frameTarget.framebuffer);
  if (copyKeptOnly) glDisable(GL_SCISSOR_TEST);
  gl.ForgetBindings();
  if (!copied) {
    stillKept = false;
    return false;
  }
  clearPending = false;
  stats.meshesFromStillPicture = static_cast<int>(stillNow.size());
  return true;
}

// Without the kept picture: with the last frame's pixels and depth kept and nothing but drawables
// changed, only the rectangles where they were and are are cleared, and every drawable that
// touches one is drawn again. False when the frame must be cleared whole.
bool GlRenderer::State::ClearChangesOnly() {
  if (!options.redrawChangesOnly || !clearPending || frameTarget.framebuffer == 0 ||
      !history.depthWhole || !frame::FindChangesOnly(history, View(), framebufferSize)) {
    return false;
  }
  gl.DepthWrite(true);  // a masked depth buffer would not be cleared
  glEnable(GL_SCISSOR_TEST);
  const frame::Damage& damage = history.damage;
  for (size_t k = 0; k < damage.count; ++k) {
    const PixelRect& r = damage.rects[k];
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  partial = true;
  clearPending = false;
  stats.restoredRectangles = static_cast<int>(damage.count);
  stats.unchanged = frame::IsUnchanged(history);
  return true;
}

// Draws the still meshes into the frame, cleared, with the general programs (the picture is kept
// for many frames; what it costs to draw does not matter), and keeps them as the picture.
bool GlRenderer::State::RedrawStillPicture() {
  gl.DepthWrite(true);
  if (!background.BeginRedraw(frameTarget, viewport)) return false;
  gl.ForgetBindings();  // the first redraw builds the picture's programs
  const bool frameUsesVariants = useVariants;
  const int drawn = stats.meshesDrawn;
  useVariants = false;
  ++pass;
  gl.Blend(false);
  for (const DrawItem& item : opaque) {
    if (item.still) DrawMesh(item);
  }
  useVariants = frameUsesVariants;
  ++pass;
  stats.meshesDrawn = drawn;
  gl.DepthTest(false);
  gl.Cull(false);
  const bool kept = background.EndRedraw(frameTarget, viewport);
  gl.ForgetBindings();
  return kept;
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
    if (partial && !frame::IsDamaged(history.damage, labelBoxes[i])) {
      ++stats.drawablesKept;
      continue;
    }
    DrawLabel(*labels[i], vw, vh);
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

// Done by the next Render, unless the kept still picture covers the window and replaces it.
void GlRenderer::Clear() {
  if (state_->released) return;
  state_->clearPending = true;
}

void GlRenderer::FinishFrame() {
  if (state_->released) return;
  state_->UseFrameTarget();
  state_->ApplyPendingClear();
  if (state_->frameTarget.framebuffer == 0) return;
  gl::PresentFrameTarget(state_->frameTarget);
  state_->history.shown = true;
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
  return KeptMemory{.frameColour = frame,
                    .frameDepth = frame,
                    .stillColour = s.background.ColourBytes(),
                    .stillRims = s.background.RimBytes(),
                    .stillDepth = s.background.DepthBytes()};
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
  s.useVariants = s.options.shaderVariants && (s.lights == s.previousLights || s.preparing);
  s.UseFrameTarget();
  // A frame that starts from a clear (or the kept picture in its place) shows just what is drawn.
  const bool fromClear = s.clearPending;
  frame::RecordDrawn(s.opaque, s.transparent, s.labels, s.viewport, s.history.now, s.labelBoxes);
  s.partial = false;
  const bool keepsPicture = s.KeepsStillPicture();
  const bool stillCopied = keepsPicture && s.ShowStillPicture();
  const bool changesCleared = !keepsPicture && s.ClearChangesOnly();
  if (!stillCopied && !changesCleared) s.ApplyPendingClear();

  s.gl.Blend(false);
  s.gl.DepthWrite(true);
  s.DrawMeshes(s.opaque, stillCopied);

  // Back to front, so that each blended surface covers what lies behind it.
  std::sort(s.transparent.begin(), s.transparent.end(),
            [](const DrawItem& a, const DrawItem& b) { return a.viewDepth < b.viewDepth; });
  s.gl.Blend(true);
  s.gl.DepthWrite(false);
  s.DrawMeshes(s.transparent, false);

  s.DrawLabels();

  frame::EndFrame(s.history, s.View(), s.frameTarget.framebuffer != 0 && fromClear, !stillCopied,
                  s.stats.unchanged);

  bool ok = s.stats.skipped == 0 && !s.background.TakeEarlierError();
  for (int i = 0; s.options.readErrorsEachFrame && i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    ok = false;
  }
  return ok;
}

void GlRenderer::Prepare(Node& scene, Node& cam) {
  State& s = *state_;
  if (s.released) return;
  // The first picture is drawn plainly, with the general programs and no kept picture: the
  // fewest programs to build before it is shown.
  const RenderOptions options = s.options;
  s.options = RenderOptions{.shaderVariants = false,
                            .keepStillPicture = false,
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
  s.preparing = true;
  Clear();
  Render(scene, cam);
  s.preparing = false;
  s.PrepareLaterPasses();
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

const RenderOptions& GlRenderer::Options() const {
  return state_->options;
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
