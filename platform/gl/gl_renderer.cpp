#include "platform/gl/gl_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include <glm/gtc/matrix_access.hpp>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "platform/base/diag.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_background.hpp"
#include "platform/gl/gl_programs.hpp"
#include "platform/gl/gl_resources.hpp"
#include "platform/text/text.hpp"

namespace platform {
namespace {

using gl::kMaxPointLights;

constexpr size_t kDrawListCapacity = 512;
constexpr size_t kStillCapacity = 64;
constexpr uint64_t kSweepInterval = 600;  // frames between sweeps of vanished GPU copies
constexpr int kFrameSamples = 8;          // asked for; the driver may offer fewer
constexpr GLenum kFrameDepthFormat = GL_DEPTH24_STENCIL8;
constexpr size_t kMaxDamage = 8;  // rectangles restored in one frame; more are joined
// Past this share of the viewport, restoring rectangles saves nothing over restoring it whole.
constexpr double kMostDamage = 0.5;

// Pixels x0 <= x < x1, y0 <= y < y1 of the frame, rows from the bottom as OpenGL counts them.
struct PixelRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  int64_t Area() const { return Empty() ? 0 : int64_t{x1 - x0} * int64_t{y1 - y0}; }
  bool Overlaps(const PixelRect& o) const {
    return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1;
  }
  PixelRect Union(const PixelRect& o) const {
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  PixelRect Within(const PixelRect& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

// Where a drawable may have touched pixels: its box on screen, widened for multisampled edges
// and lines. Unbounded when any corner of its box lies at or behind the camera's plane.
struct ScreenBox {
  PixelRect rect;
  bool bounded = false;
};

struct DrawItem {
  const Node* node = nullptr;
  const gl::GpuMesh* mesh = nullptr;
  const Material* material = nullptr;
  float viewDepth = 0.0f;  // view-space z of the bounds' centre: more negative is farther
  float viewNear = 0.0f;   // view-space z of the bounds' nearest and farthest points
  float viewFar = 0.0f;
  bool still = false;  // may come from the kept still picture
  ScreenBox box;
};

struct TextureState {
  uint64_t id = 0;
  uint64_t version = 0;

  bool operator==(const TextureState&) const = default;
};

TextureState StateOf(const std::shared_ptr<Texture>& texture) {
  return texture ? TextureState{texture->id, texture->version} : TextureState{};
}

// Everything of a material that shows in the picture.
struct MaterialState {
  Material::Kind kind = Material::Kind::Standard;
  glm::vec3 ambientColor{0.0f};
  glm::vec3 diffuseColor{0.0f};
  glm::vec3 specularColor{0.0f};
  float shininess = 0.0f;
  glm::vec4 baseColorFactor{0.0f};
  float metallicFactor = 0.0f;
  float roughnessFactor = 0.0f;
  std::array<TextureState, 3> textures{};
  glm::vec3 emissiveColor{0.0f};
  float opacity = 0.0f;
  bool doubleSided = false;

  bool operator==(const MaterialState&) const = default;
};

MaterialState StateOf(const Material& m) {
  return MaterialState{
      .kind = m.kind,
      .ambientColor = m.ambientColor,
      .diffuseColor = m.diffuseColor,
      .specularColor = m.specularColor,
      .shininess = m.shininess,
      .baseColorFactor = m.baseColorFactor,
      .metallicFactor = m.metallicFactor,
      .roughnessFactor = m.roughnessFactor,
      .textures = {StateOf(m.baseColorTexture), StateOf(m.metallicRoughnessTexture),
                   StateOf(m.emissiveTexture)},
      .emissiveColor = m.emissiveColor,
      .opacity = m.opacity,
      .doubleSided = m.doubleSided,
  };
}

// Everything of a drawable that shows in the picture, to tell whether it changed since the last
// frame: meshes set the first four, labels the world transform, image and scale.
struct DrawnState {
  uint64_t geometry = 0;
  glm::mat4 world{1.0f};
  MaterialState material;
  bool depthTest = true;
  bool blended = false;
  TextureState image;
  float pixelScale = 0.0f;

  bool operator==(const DrawnState&) const = default;
};

struct Drawn {
  const Node* node = nullptr;
  DrawnState state;
  ScreenBox box;
  bool still = false;  // comes from the kept picture, when there is one
};

// Drawn again over its own pixels, a drawable gives them again only if it is opaque and depth
// tested; one that blends, or ignores the depth buffer, covers whatever was drawn there after it.
bool OrderMatters(const DrawnState& state) {
  return state.blended || !state.depthTest;
}

// What else the kept picture depends on.
struct StillView {
  glm::mat4 viewProjection{1.0f};
  gl::SceneLights lights;
  glm::ivec4 viewport{0};
  glm::vec4 clearColor{0.0f};

  bool operator==(const StillView&) const = default;
};

// Planes of the view frustum from a view-projection matrix; inside is where every plane's
// equation is non-negative.
struct Frustum {
  std::array<glm::vec4, 6> planes;

  explicit Frustum(const glm::mat4& m) {
    const glm::vec4 x = glm::row(m, 0), y = glm::row(m, 1), z = glm::row(m, 2), w = glm::row(m, 3);
    planes = {w + x, w - x, w + y, w - y, w + z, w - z};
  }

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
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    gl::ClearDepth(1.0f);
    glClearStencil(0);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    gl::Multisample(true);
    depthTest_ = depthWrite_ = cull_ = true;
    blend_ = false;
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
  gl::StillBackground background;
  bool released = false;

  // The frame is drawn into a multisampled target of the renderer's own, which keeps its pixels
  // from one frame to the next (a window's back buffer need not), and copied into the window
  // before each swap. The first is made at start-up, where a refusal is fatal; should the driver
  // refuse one for a new window size, frames go straight to the window, which has no depth
  // buffer: meshes are then drawn without a depth test.
  GLuint frameTarget = 0;
  GLuint frameColor = 0;
  GLuint frameDepth = 0;
  glm::ivec2 frameSize{0};
  int frameSamples = 0;
  bool frameTargetFailed = false;
  bool preparing = false;  // the frame drawn at start-up: its lights are the ones to compile in

  glm::vec4 clearColor{0.0f};
  glm::ivec4 viewport{0};
  glm::ivec2 framebufferSize{0};
  bool clearPending = false;  // asked for and not yet done: a copied still picture replaces it
  bool frameShown = false;    // the window was last given the frame target's pixels as they are

  RenderOptions options;

  // What the frame target shows: valid when its last frame was drawn whole from a clear or from
  // the kept picture, and no clear or new target came after it. Sorted by node.
  bool frameKnown = false;
  StillView frameView;
  std::vector<Drawn> drawnBefore;
  std::vector<Drawn> drawnNow;
  // Its depth buffer holds the depth of everything it shows, as a frame drawn without the kept
  // picture leaves it (one copied from the picture holds the far plane where the picture shows).
  bool frameDepthWhole = false;
  std::array<PixelRect, kMaxDamage> damage{};
  size_t damageCount = 0;
  bool partial = false;               // this frame restores and redraws the damaged rectangles only
  std::vector<ScreenBox> labelBoxes;  // this frame's, in the order of labels

  // The kept still picture and what it shows.
  bool stillKept = false;
  StillView stillView;
  std::vector<DrawnState> stillMeshes;  // in the order of drawnNow
  std::vector<DrawnState> stillNow;     // this frame's, kept for its capacity

  // Per frame, kept between frames for their capacity.
  uint64_t frame = 0;
  uint64_t pass = 0;  // raised whenever the camera or lights the programs hold must be set again
  glm::mat4 view{1.0f};
  glm::mat4 viewProjection{1.0f};
  gl::SceneLights lights;  // with the camera position
  gl::SceneLights previousLights;
  bool useVariants = false;  // this frame: the lights are those of the previous frame
  std::vector<DrawItem> opaque;
  std::vector<DrawItem> transparent;
  std::vector<const Node*> labels;
  RenderStats stats;

  void Init();
  PixelRect ViewportRect() const {
    return {viewport.x, viewport.y, viewport.x + viewport.z, viewport.y + viewport.w};
  }
  bool ViewportIsWholeWindow() const {
    return viewport.x == 0 && viewport.y == 0 && viewport.z == framebufferSize.x &&
           viewport.w == framebufferSize.y;
  }
  // The kept still picture is in use: the dialect offers it and the options ask for it.
  bool KeepsStillPicture() const { return gl::kStillPictureAvailable && options.keepStillPicture; }
  void MakeLabelQuad();
  void UseFrameTarget();
  void MakeFrameTarget(glm::ivec2 size);
  void MakeFrameColour(glm::ivec2 size);
  void DeleteFrameTarget();
  void PresentFrame();
  void PrepareLaterPasses();
  ScreenBox BoxOnScreen(glm::vec3 center, glm::vec3 extent) const;
  ScreenBox LabelBox(const Node& node) const;
  void RecordDrawn();
  void AddDamage(PixelRect rect);
  bool FindDamage();
  bool Damaged(const ScreenBox& box) const;
  void RestoreDamage();
  void ReleaseAll();
  void BeginFrame(Node& scene, Node& cam);
  void Collect(const Node& node, const Frustum& frustum);
  void CollectMesh(const Node& node, const Frustum& frustum);
  void CollectLight(const Node& node);
  void ApplyPendingClear();
  bool ShowStillPicture();
  bool ClearChangesOnly();
  bool KeptDepthMatters() const;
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
  GLint maxSamples = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  const GLint maxColourSamples = gl::kMultisampleTextures ? gl::MaxTextureSamples() : maxSamples;
  frameSamples =
      std::min({kFrameSamples, static_cast<int>(maxSamples), static_cast<int>(maxColourSamples)});
  if (frameSamples < 2) frameSamples = 0;
  background.Init(frameSamples, kFrameDepthFormat);
  opaque.reserve(kDrawListCapacity);
  drawnBefore.reserve(kDrawListCapacity);
  drawnNow.reserve(kDrawListCapacity);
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
  if (!frameTargetFailed && framebufferSize != frameSize) MakeFrameTarget(framebufferSize);
  glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
}

void GlRenderer::State::MakeFrameTarget(glm::ivec2 size) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  DeleteFrameTarget();
  frameKnown = false;
  if (size.x <= 0 || size.y <= 0) return;
  MakeFrameColour(size);
  glGenRenderbuffers(1, &frameDepth);
  glBindRenderbuffer(GL_RENDERBUFFER, frameDepth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, frameSamples, kFrameDepthFormat, size.x,
                                   size.y);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &frameTarget);
  glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
  if constexpr (gl::kMultisampleTextures) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           gl::FrameTextureTarget(frameSamples), frameColor, 0);
  } else {
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, frameColor);
  }
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            frameDepth);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DeleteFrameTarget();
    frameTargetFailed = true;
    return;
  }
  frameSize = size;
}

// The colour is a texture where the dialect has multisampled ones, so that the kept still
// picture can read the samples of the pixels it is drawn into; elsewhere a renderbuffer, which
// the copy into the window resolves all the same.
void GlRenderer::State::MakeFrameColour(glm::ivec2 size) {
  if constexpr (gl::kMultisampleTextures) {
    const GLenum colourTarget = gl::FrameTextureTarget(frameSamples);
    glGenTextures(1, &frameColor);
    glBindTexture(colourTarget, frameColor);
    if (frameSamples > 0) {
      gl::FrameTextureStorage(frameSamples, GL_RGBA8, size.x, size.y);
    } else {
      glTexImage2D(colourTarget, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                   nullptr);
      glTexParameteri(colourTarget, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(colourTarget, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(colourTarget, 0);
    gl.ForgetBindings();
  } else {
    glGenRenderbuffers(1, &frameColor);
    glBindRenderbuffer(GL_RENDERBUFFER, frameColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, frameSamples, GL_RGBA8, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
  }
}

void GlRenderer::State::DeleteFrameTarget() {
  glDeleteFramebuffers(1, &frameTarget);
  if constexpr (gl::kMultisampleTextures) {
    glDeleteTextures(1, &frameColor);
  } else {
    glDeleteRenderbuffers(1, &frameColor);
  }
  glDeleteRenderbuffers(1, &frameDepth);
  frameTarget = frameColor = frameDepth = 0;
  frameSize = glm::ivec2(0);
  frameKnown = false;
  frameShown = false;
}

// Copies the finished frame into the window's back buffer, averaging the samples of each pixel.
void GlRenderer::State::PresentFrame() {
  if (frameTarget == 0) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, frameTarget);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glBlitFramebuffer(0, 0, frameSize.x, frameSize.y, 0, 0, frameSize.x, frameSize.y,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
  frameShown = true;
}

// A software driver makes the code for a pass when it is first drawn with a given state: this is
// the restore of the frames after the first, drawn within an empty scissor box, which writes
// nothing.
void GlRenderer::State::PrepareLaterPasses() {
  if (!stillKept) return;
  gl.Blend(false);
  gl.Cull(false);
  damage[0] = PixelRect{};
  damageCount = 1;
  RestoreDamage();
  damageCount = 0;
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
  lights = gl::SceneLights{};

  UpdateWorldTransforms(scene);
  // A camera outside the scene still needs its own transform.
  if (cam.parent == nullptr && &cam != &scene) UpdateWorldTransforms(cam);
  view = CameraView(cam);
  viewProjection = CameraProjection(cam) * view;
  lights.cameraPosition = glm::vec3(cam.world[3]);
}

void GlRenderer::State::Collect(const Node& node, const Frustum& frustum) {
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
  for (const NodePtr& child : node.children) Collect(*child, frustum);
}

void GlRenderer::State::CollectMesh(const Node& node, const Frustum& frustum) {
  if (!node.geometry) return;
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
  const Material* material = node.materials.empty() ? nullptr : node.materials.front().get();
  if (material == nullptr) material = &DefaultMaterial();
  const float depth = (view * glm::vec4(center, 1.0f)).z;
  const float reach = glm::dot(glm::abs(glm::vec3(glm::row(view, 2))), extent);
  // Only depth-tested opaque triangles may be kept: drawn ahead of everything else they still
  // end up behind what is in front of them. Lines are all rim, and cheap to draw.
  const bool still = node.still && KeepsStillPicture() && mesh.mode == GL_TRIANGLES &&
                     material->depthTest && !material->transparent;
  (material->transparent ? transparent : opaque)
      .push_back(DrawItem{.node = &node,
                          .mesh = &mesh,
                          .material = material,
                          .viewDepth = depth,
                          .viewNear = depth + reach,
                          .viewFar = depth - reach,
                          .still = still,
                          .box = BoxOnScreen(center, extent)});
}

ScreenBox GlRenderer::State::BoxOnScreen(glm::vec3 center, glm::vec3 extent) const {
  glm::vec2 lo(std::numeric_limits<float>::max());
  glm::vec2 hi(std::numeric_limits<float>::lowest());
  for (int i = 0; i < 8; ++i) {
    const glm::vec3 side((i & 1) != 0 ? 1.0f : -1.0f, (i & 2) != 0 ? 1.0f : -1.0f,
                         (i & 4) != 0 ? 1.0f : -1.0f);
    const glm::vec4 clip = viewProjection * glm::vec4(center + extent * side, 1.0f);
    if (!(clip.w > 1e-6f)) return {};
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    lo = glm::min(lo, ndc);
    hi = glm::max(hi, ndc);
  }
  if (!std::isfinite(lo.x) || !std::isfinite(lo.y) || !std::isfinite(hi.x) ||
      !std::isfinite(hi.y)) {
    return {};
  }
  // Far outside the viewport is as good as its edge, and keeps the numbers small.
  lo = glm::clamp(lo, -2.0f, 2.0f);
  hi = glm::clamp(hi, -2.0f, 2.0f);
  const glm::vec2 origin(viewport.x, viewport.y);
  const glm::vec2 size(viewport.z, viewport.w);
  const glm::vec2 low = origin + (lo * 0.5f + 0.5f) * size;
  const glm::vec2 high = origin + (hi * 0.5f + 0.5f) * size;
  // Two pixels more on each side: lines are a pixel wide, and edges reach into their pixels.
  return {{static_cast<int>(std::floor(low.x)) - 2, static_cast<int>(std::floor(low.y)) - 2,
           static_cast<int>(std::ceil(high.x)) + 2, static_cast<int>(std::ceil(high.y)) + 2},
          true};
}

// The box a label's quad covers (see DrawLabel); empty when it draws nothing.
ScreenBox GlRenderer::State::LabelBox(const Node& node) const {
  const Label& label = node.label;
  const float s = label.pixelScale;
  if (!label.image || !(s > 0.0f) || !std::isfinite(s)) return {{}, true};
  const float left = static_cast<float>(viewport.x) + s * node.world[3].x;
  const float top =
      static_cast<float>(viewport.y + viewport.w) - s * (node.world[3].y + kLabelBand);
  const float right = left + static_cast<float>(label.image->width);
  const float bottom = top - static_cast<float>(label.image->height);
  if (!std::isfinite(left) || !std::isfinite(top) || std::abs(left) > 1e6f ||
      std::abs(top) > 1e6f || std::abs(right) > 1e6f || std::abs(bottom) > 1e6f) {
    return {};
  }
  return {{static_cast<int>(std::floor(left)) - 1, static_cast<int>(std::floor(bottom)) - 1,
           static_cast<int>(std::ceil(right)) + 1, static_cast<int>(std::ceil(top)) + 1},
          true};
}

// This frame's drawables and what of them shows, sorted by node for FindDamage.
void GlRenderer::State::RecordDrawn() {
  drawnNow.clear();
  for (const std::vector<DrawItem>* items : {&opaque, &transparent}) {
    for (const DrawItem& item : *items) {
      drawnNow.push_back(Drawn{.node = item.node,
                               .state = {.geometry = item.node->geometry->id,
                                         .world = item.node->world,
                                         .material = StateOf(*item.material),
                                         .depthTest = item.material->depthTest,
                                         .blended = item.material->transparent,
                                         .image = {},
                                         .pixelScale = 0.0f},
                               .box = item.box,
                               .still = item.still});
    }
  }
  labelBoxes.clear();
  for (const Node* node : labels) {
    labelBoxes.push_back(LabelBox(*node));
    drawnNow.push_back(Drawn{.node = node,
                             .state = {.geometry = 0,
                                       .world = node->world,
                                       .material = {},
                                       .depthTest = true,
                                       .blended = true,
                                       .image = StateOf(node->label.image),
                                       .pixelScale = node->label.pixelScale},
                             .box = labelBoxes.back()});
  }
  std::sort(drawnNow.begin(), drawnNow.end(), [](const Drawn& a, const Drawn& b) {
    return std::less<const Node*>()(a.node, b.node);
  });
}

// Adds a rectangle to restore, joined with those it overlaps; past the limit it is joined with
// the one that grows least.
void GlRenderer::State::AddDamage(PixelRect rect) {
  rect = rect.Within(ViewportRect());
  if (rect.Empty()) return;
  for (size_t i = 0; i < damageCount;) {
    if (damage[i].Overlaps(rect)) {
      rect = rect.Union(damage[i]);
      damage[i] = damage[--damageCount];
      i = 0;
    } else {
      ++i;
    }
  }
  if (damageCount == kMaxDamage) {
    size_t best = 0;
    int64_t bestGrowth = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < damageCount; ++i) {
      const int64_t growth = damage[i].Union(rect).Area() - damage[i].Area();
      if (growth < bestGrowth) {
        bestGrowth = growth;
        best = i;
      }
    }
    rect = rect.Union(damage[best]);
    damage[best] = damage[--damageCount];
    AddDamage(rect);
    return;
  }
  damage[damageCount++] = rect;
}

bool GlRenderer::State::Damaged(const ScreenBox& box) const {
  if (!box.bounded) return true;
  for (size_t i = 0; i < damageCount; ++i) {
    if (damage[i].Overlaps(box.rect)) return true;
  }
  return false;
}

// The rectangles that must be restored from the kept picture and drawn again: where a drawable
// was or is, if it appeared, went or changed since the last frame. An opaque drawable drawn
// again over its own pixels gives them again, so those are redrawn wherever they touch a
// rectangle; one whose order matters (see OrderMatters) has its whole box restored wherever it
// touches a rectangle or a redrawn drawable. False when the frame must be restored whole: a
// changed drawable with no box, or rectangles covering most of the viewport.
bool GlRenderer::State::FindDamage() {
  damageCount = 0;
  size_t i = 0;
  size_t j = 0;
  auto mark = [this](const ScreenBox& box) {
    if (box.bounded) AddDamage(box.rect);
    return box.bounded;
  };
  while (i < drawnBefore.size() || j < drawnNow.size()) {
    const bool gone =
        j == drawnNow.size() ||
        (i < drawnBefore.size() && std::less<const Node*>()(drawnBefore[i].node, drawnNow[j].node));
    const bool came = !gone && (i == drawnBefore.size() ||
                                std::less<const Node*>()(drawnNow[j].node, drawnBefore[i].node));
    if (gone) {
      if (!mark(drawnBefore[i++].box)) return false;
    } else if (came) {
      if (!mark(drawnNow[j++].box)) return false;
    } else {
      if (!(drawnBefore[i].state == drawnNow[j].state) &&
          (!mark(drawnBefore[i].box) || !mark(drawnNow[j].box))) {
        return false;
      }
      ++i;
      ++j;
    }
  }
  const PixelRect view = ViewportRect();
  for (size_t round = 0;; ++round) {
    bool grown = false;
    for (const Drawn& d : drawnNow) {
      if (!OrderMatters(d.state)) continue;
      bool touched = Damaged(d.box);
      for (size_t k = 0; !touched && k < drawnNow.size(); ++k) {
        const Drawn& o = drawnNow[k];
        touched = !OrderMatters(o.state) && !o.still && Damaged(o.box) &&
                  (!o.box.bounded || !d.box.bounded || o.box.rect.Overlaps(d.box.rect));
      }
      if (!touched) continue;
      if (!d.box.bounded) return false;
      const PixelRect box = d.box.rect.Within(view);
      bool covered = box.Empty();
      for (size_t k = 0; k < damageCount && !covered; ++k) {
        covered = damage[k].Within(box).Area() == box.Area();
      }
      if (covered) continue;
      AddDamage(box);
      grown = true;
    }
    if (!grown) break;
    if (round == drawnNow.size()) return false;
  }
  int64_t area = 0;
  for (size_t k = 0; k < damageCount; ++k) area += damage[k].Area();
  return static_cast<double>(area) <=
         kMostDamage * static_cast<double>(viewport.z) * static_cast<double>(viewport.w);
}

// Puts the kept picture back in the damaged rectangles and their depth to the far plane, in one
// pass each (a clear within a scissor box is a pass of its own in a software driver). Nothing
// the renderer draws uses the stencil buffer, which the frame's clear left empty.
void GlRenderer::State::RestoreDamage() {
  gl.DepthTest(true);
  gl.DepthWrite(true);
  glDepthFunc(GL_ALWAYS);
  glEnable(GL_SCISSOR_TEST);
  for (size_t k = 0; k < damageCount; ++k) {
    const PixelRect& r = damage[k];
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    background.CopyWithFarDepth(viewport);
  }
  glDisable(GL_SCISSOR_TEST);
  glDepthFunc(GL_LEQUAL);
  gl.DepthTest(false);
}

void GlRenderer::State::CollectLight(const Node& node) {
  const glm::vec3 color = node.light.color * node.light.intensity;
  if (node.kind == NodeKind::AmbientLight) {
    lights.ambient += color;
    return;
  }
  if (lights.pointCount == kMaxPointLights) return;
  const size_t i = static_cast<size_t>(lights.pointCount++);
  lights.positions[i] = glm::vec3(node.world[3]);
  lights.colors[i] = color;
  lights.decays[i] = {node.light.linearDecay, node.light.quadraticDecay};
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
    if (partial && !Damaged(item.box)) {
      ++stats.drawablesKept;
      continue;
    }
    DrawMesh(item);
  }
}

void GlRenderer::State::ApplyPendingClear() {
  if (!clearPending) return;
  clearPending = false;
  frameKnown = false;
  frameShown = false;
  gl.DepthWrite(true);  // a masked depth buffer would not be cleared
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

// Puts the kept still picture in place of the clear, redrawing it first when anything it shows
// has changed. False when the frame must clear and draw its still meshes itself: there are none,
// no clear was asked for (the copy would cover what is there), or the picture cannot be kept.
bool GlRenderer::State::ShowStillPicture() {
  // The still meshes as recorded for this frame, and the boxes they cover on screen.
  stillNow.clear();
  PixelRect kept;
  bool keptBounded = true;
  for (const Drawn& d : drawnNow) {
    if (!d.still) continue;
    stillNow.push_back(d.state);
    keptBounded = keptBounded && d.box.bounded;
    kept = kept.Empty() ? d.box.rect : kept.Union(d.box.rect);
  }
  if (stillNow.empty() || !clearPending || !background.Usable()) return false;
  const StillView view{.viewProjection = viewProjection,
                       .lights = lights,
                       .viewport = viewport,
                       .clearColor = clearColor};
  const bool pictureChanged = !stillKept || !(view == stillView) || stillNow != stillMeshes;
  const bool depthNeeded = KeptDepthMatters();
  // With the last frame's pixels kept and nothing but drawables changed, only where they were
  // and are is restored. A restored rectangle's depth is the far plane's, not the kept one's, so
  // while the kept depth matters only a frame in which nothing changed is kept.
  const bool wholeWindow = ViewportIsWholeWindow();
  if (!pictureChanged && options.redrawChangesOnly && frameTarget != 0 && frameKnown &&
      wholeWindow && view == frameView && FindDamage() && (!depthNeeded || damageCount == 0)) {
    gl.Blend(false);
    gl.Cull(false);
    RestoreDamage();
    gl.ForgetBindings();
    partial = true;
    clearPending = false;
    stats.restoredRectangles = static_cast<int>(damageCount);
    stats.unchanged = damageCount == 0 && frameShown;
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
  const PixelRect whole = ViewportRect();
  kept = kept.Within(whole);
  const bool copyKeptOnly = !depthNeeded && keptBounded && kept.Area() < whole.Area();
  // The copy covers the viewport at most; a clear reaches the whole window.
  if (!wholeWindow || copyKeptOnly) {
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
    glScissor(kept.x0, kept.y0, kept.x1 - kept.x0, kept.y1 - kept.y0);
  }
  const bool copied = background.Copy(viewport, depthNeeded, frameTarget);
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
  if (!options.redrawChangesOnly || !clearPending || frameTarget == 0 || !frameKnown ||
      !frameDepthWhole || !ViewportIsWholeWindow()) {
    return false;
  }
  const StillView view{.viewProjection = viewProjection,
                       .lights = lights,
                       .viewport = viewport,
                       .clearColor = clearColor};
  if (!(view == frameView) || !FindDamage()) return false;
  gl.DepthWrite(true);  // a masked depth buffer would not be cleared
  glEnable(GL_SCISSOR_TEST);
  for (size_t k = 0; k < damageCount; ++k) {
    const PixelRect& r = damage[k];
    glScissor(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
  partial = true;
  clearPending = false;
  stats.restoredRectangles = static_cast<int>(damageCount);
  stats.unchanged = damageCount == 0 && frameShown;
  return true;
}

// The kept depth can only hide fragments that lie behind a kept mesh. When everything drawn this
// frame is nearer than every kept mesh, with a margin well above the depth buffer's resolution,
// the depth test against the kept depth passes wherever the test against a cleared buffer does.
bool GlRenderer::State::KeptDepthMatters() const {
  float keptNearest = -std::numeric_limits<float>::infinity();
  float drawnFarthest = std::numeric_limits<float>::infinity();
  for (const DrawItem& item : opaque) {
    if (item.still) {
      keptNearest = std::max(keptNearest, item.viewNear);
    } else {
      drawnFarthest = std::min(drawnFarthest, item.viewFar);
    }
  }
  for (const DrawItem& item : transparent) drawnFarthest = std::min(drawnFarthest, item.viewFar);
  const float margin = 1e-3f * std::max(1.0f, std::abs(keptNearest));
  return !(drawnFarthest > keptNearest + margin);
}

// Draws the still meshes into the frame, cleared, with the general programs (the picture is kept
// for many frames; what it costs to draw does not matter), and keeps them as the picture.
bool GlRenderer::State::RedrawStillPicture() {
  const gl::FrameTarget target{.framebuffer = frameTarget, .colour = frameColor, .size = frameSize};
  gl.DepthWrite(true);
  if (!background.BeginRedraw(target, viewport)) return false;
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
  const bool kept = background.EndRedraw(target, viewport);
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
    if (partial && !Damaged(labelBoxes[i])) {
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
  state_->PresentFrame();
}

bool GlRenderer::IsFrameUnchanged() const {
  const State& s = *state_;
  return s.frameShown && !s.clearPending && s.framebufferSize == s.frameSize;
}

int GlRenderer::FrameSamples() const {
  return state_->frameSamples;
}

KeptMemory GlRenderer::Kept() const {
  const State& s = *state_;
  const int64_t samples = s.frameTarget != 0 ? std::max(s.frameSamples, 1) : 0;
  const int64_t frame = int64_t{4} * s.frameSize.x * s.frameSize.y * samples;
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
  s.Collect(scene, Frustum(s.viewProjection));
  // Compiling the lights in pays only while they stay as they are: a frame whose camera or lights
  // moved draws with the general programs.
  s.useVariants = s.options.shaderVariants && (s.lights == s.previousLights || s.preparing);
  s.UseFrameTarget();
  // A frame that starts from a clear (or the kept picture in its place) shows just what is drawn.
  const bool fromClear = s.clearPending;
  s.RecordDrawn();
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

  s.drawnBefore.swap(s.drawnNow);
  s.frameKnown = s.frameTarget != 0 && fromClear;
  s.frameDepthWhole = !stillCopied;
  s.frameShown = s.frameShown && s.stats.unchanged;
  s.frameView = StillView{.viewProjection = s.viewProjection,
                          .lights = s.lights,
                          .viewport = s.viewport,
                          .clearColor = s.clearColor};

  bool ok = s.stats.skipped == 0 && !s.background.TakeEarlierError();
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) ok = false;
  return ok;
}

void GlRenderer::Prepare(Node& scene, Node& cam) {
  State& s = *state_;
  if (s.released) return;
  // The first picture is drawn plainly, with the general programs and no kept picture: the
  // fewest programs to build before it is shown.
  const RenderOptions options = s.options;
  s.options =
      RenderOptions{.shaderVariants = false, .keepStillPicture = false, .redrawChangesOnly = false};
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
  if (state_->released) return;
  state_->ReleaseAll();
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
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (state_->frameTarget == 0 || state_->frameSamples == 0) {
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return glGetError() == GL_NO_ERROR;
  }
  // Reading a multisampled target directly need not average its samples (llvmpipe does not); a
  // resolve into a plain target gives the pixels as the window shows them.
  GLuint target = 0;
  GLuint color = 0;
  glGenRenderbuffers(1, &color);
  glBindRenderbuffer(GL_RENDERBUFFER, color);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &target);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
  glBlitFramebuffer(x, y, x + width, y + height, 0, 0, width, height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindFramebuffer(GL_FRAMEBUFFER, state_->frameTarget);
  glDeleteFramebuffers(1, &target);
  glDeleteRenderbuffers(1, &color);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace platform
