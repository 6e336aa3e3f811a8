// The OpenGL renderer and the GLFW shell in a real window (run under Xvfb with llvmpipe): frames
// are read back before the swap and compared with what the shading rules and the overlay
// mapping predict for the game's overhead camera.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_renderer.hpp"
#include "platform/shell/glfw_shell.hpp"
#include "platform/text/text.hpp"
#include "tests/gl/gl_pin_libraries.hpp"

// Counts heap allocations made by this thread while counting is switched on.
namespace {
thread_local bool countAllocations = false;
std::atomic<int> allocations{0};
}  // namespace

// Every replaceable form but the aligned ones (which keep their own pairing) goes through
// malloc and free, so that allocation and release always match. GCC pairs the malloc and the
// free across these functions after inlining and warns of a mismatch that is not there.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// GCC pairs the malloc inside this operator new with the free inside operator delete after
// inlining and warns about a mismatch that is not there: both sides are ours.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (countAllocations) ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (countAllocations) ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace platform {
namespace {

constexpr const char* kFreeSans = "/usr/share/fonts/truetype/freefont/FreeSans.ttf";
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kHalfPi = 1.5707964f;
const glm::vec3 kClear(0.1f, 0.095f, 0.12f);

struct Rgb {
  int r, g, b;
};

Rgb ToRgb(glm::vec3 c) {
  return {static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
          static_cast<int>(std::lround(c.b * 255))};
}

::testing::AssertionResult Near(Rgb actual, Rgb expected, int tolerance) {
  if (std::abs(actual.r - expected.r) <= tolerance &&
      std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") is not within "
         << tolerance << " of (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

std::shared_ptr<Material> Unlit(glm::vec3 color, float opacity = 1.0f) {
  auto m = std::make_shared<Material>();
  m->kind = Material::Kind::Unlit;
  m->diffuseColor = color;
  m->opacity = opacity;
  m->transparent = opacity < 1.0f;
  return m;
}

// A plane lying in the XZ plane at height y, its front side up.
NodePtr FlatPlane(float width, float depth, std::shared_ptr<Material> material, float y,
                  float x = 0.0f, float z = 0.0f) {
  NodePtr node = MakeMesh(MakePlaneGeometry(width, depth, 1, 1), std::move(material));
  SetRotationX(*node, -kHalfPi);
  SetPosition(*node, {x, y, z});
  return node;
}

class GlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowSettings window;
    window.width = kWidth;
    window.height = kHeight;
    window.title = "Coilrun renderer test";
    shell = CreateGlfwShell(window);
    PinLoadedLibraries();
    renderer = &dynamic_cast<GlRenderer&>(shell->GetRenderer());
    renderer->SetViewport(0, 0, kWidth, kHeight);
    renderer->SetClearColor(glm::vec4(kClear, 1.0f));
    // The game's camera: straight down from (0, 8, 0), 60 degrees, 16:9.
    cam = MakePerspectiveCamera(60.0f, static_cast<float>(kWidth) / kHeight, 0.3f, 1000.0f);
    SetPosition(*cam, {0.0f, 8.0f, 0.0f});
    SetRotationX(*cam, -kHalfPi);
    AddChild(*scene, cam);
  }

  // Clears, renders and reads the frame back; returns Render's result.
  bool Draw() {
    renderer->Clear();
    const bool ok = renderer->Render(*scene, *cam);
    frame.resize(static_cast<size_t>(kWidth) * kHeight * 4);
    EXPECT_TRUE(renderer->ReadPixels(0, 0, kWidth, kHeight, frame.data()));
    return ok;
  }

  // The pixel at column x, row y counted from the top.
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(kHeight - 1 - y) * kWidth + static_cast<size_t>(x)) * 4;
    return {frame[i], frame[i + 1], frame[i + 2]};
  }

  // The world point on the plane at height h seen through the centre of pixel (x, y).
  static glm::dvec3 WorldAt(int x, int y, double h) {
    const double tanHalf = std::tan(glm::pi<double>() / 6.0);
    const double ndcX = (x + 0.5) / (kWidth / 2.0) - 1.0;
    const double ndcY = 1.0 - (y + 0.5) / (kHeight / 2.0);
    const double aspect = static_cast<double>(kWidth) / kHeight;
    return {ndcX * tanHalf * aspect * (8.0 - h), h, -ndcY * tanHalf * (8.0 - h)};
  }

  std::unique_ptr<Shell> shell;
  GlRenderer* renderer = nullptr;
  NodePtr scene = MakeNode();
  NodePtr cam;
  std::vector<uint8_t> frame;
};

// The Phong rule, evaluated in double precision for an upward-facing surface point.
glm::dvec3 Phong(const Material& m, glm::dvec3 p, glm::dvec3 ambient, glm::dvec3 lightPos,
                 glm::dvec3 lightColor, glm::dvec3 camPos) {
  const glm::dvec3 n(0, 1, 0);
  const glm::dvec3 v = glm::normalize(camPos - p);
  glm::dvec3 color = ambient * glm::dvec3(m.ambientColor) + glm::dvec3(m.emissiveColor);
  const double d = glm::length(lightPos - p);
  const glm::dvec3 l = (lightPos - p) / d;
  const double nl = glm::dot(n, l);
  if (nl > 0.00001) {
    const glm::dvec3 c = lightColor / (1.0 + d * (1.0 + d));
    color += c * glm::dvec3(m.diffuseColor) * nl;
    const glm::dvec3 r = glm::reflect(-l, n);
    color += c * glm::dvec3(m.specularColor) *
             std::pow(std::max(glm::dot(r, v), 0.0), static_cast<double>(m.shininess));
  }
  return glm::min(color, glm::dvec3(1.0));
}

TEST_F(GlRendererTest, StandardMaterialFollowsThePhongRuleAcrossTheField) {
  auto material = MakeStandardMaterial({0.180f, 0.545f, 0.341f});
  AddChild(*scene, FlatPlane(16, 8, material, -0.05f));
  AddChild(*scene, MakeAmbientLight({1, 1, 1}, 0.8f));
  NodePtr light = MakePointLight({1, 1, 1}, 5.0f, 1.0f, 1.0f);
  SetPosition(*light, {1, 2, 2});
  AddChild(*scene, light);
  ASSERT_TRUE(Draw());

  // Far corners, the middle, under the light and in its highlight.
  for (auto [x, y] : {std::pair{100, 100},
                      {1180, 620},
                      {640, 360},
                      {718, 515},
                      {700, 485},
                      {320, 500},
                      {960, 200}}) {
    const glm::dvec3 expected = Phong(*material, WorldAt(x, y, -0.05), glm::dvec3(0.8),
                                      glm::dvec3(1, 2, 2), glm::dvec3(5), glm::dvec3(0, 8, 0));
    EXPECT_TRUE(Near(At(x, y), ToRgb(glm::vec3(expected)), 2)) << "pixel " << x << ", " << y;
  }
  EXPECT_TRUE(Near(At(5, 5), ToRgb(kClear), 1)) << "outside the field";
}

TEST_F(GlRendererTest, BackFacesAreCulledUnlessDoubleSidedAndThenLitAsFacingTheViewer) {
  struct Case {
    bool flipped;  // the plane's front faces down, away from the camera
    bool doubleSided;
    bool visible;
  };
  for (const Case c :
       {Case{false, false, true}, Case{true, false, false}, Case{true, true, true}}) {
    RemoveAllChildren(*scene);
    AddChild(*scene, cam);
    auto material = MakeStandardMaterial({0.2f, 0.6f, 0.4f});
    material->doubleSided = c.doubleSided;
    NodePtr plane = FlatPlane(4, 4, material, 0.0f);
    if (c.flipped) SetRotationX(*plane, kHalfPi);
    AddChild(*scene, plane);
    AddChild(*scene, MakeAmbientLight({1, 1, 1}, 0.5f));
    NodePtr light = MakePointLight({1, 1, 1}, 2.0f, 1.0f, 1.0f);
    SetPosition(*light, {0, 1, 0});
    AddChild(*scene, light);
    ASSERT_TRUE(Draw());

    const Rgb expected =
        c.visible ? ToRgb(glm::vec3(Phong(*material, WorldAt(640, 360, 0.0), glm::dvec3(0.5),
                                          glm::dvec3(0, 1, 0), glm::dvec3(2), glm::dvec3(0, 8, 0))))
                  : ToRgb(kClear);
    EXPECT_TRUE(Near(At(640, 360), expected, 2))
        << "flipped " << c.flipped << ", double-sided " << c.doubleSided;
  }
}

TEST_F(GlRendererTest, UnlitLinesShowTheirFlatColour) {
  // A line through the centre of pixel column 640.
  const double x = WorldAt(640, 0, 0.0).x;
  auto geometry = std::make_shared<Geometry>();
  geometry->primitive = Geometry::Primitive::Lines;
  geometry->positions = {{x, 0.0f, -3.0f}, {x, 0.0f, 3.0f}};
  AddChild(*scene, MakeMesh(geometry, Unlit({0.15f, 0.25f, 0.15f})));
  ASSERT_TRUE(Draw());

  EXPECT_TRUE(Near(At(640, 360), ToRgb({0.15f, 0.25f, 0.15f}), 1));
  EXPECT_TRUE(Near(At(643, 360), ToRgb(kClear), 1));
}

TEST_F(GlRendererTest, TransparentSurfacesBlendBackToFrontAndStayBehindOpaqueOnes) {
  AddChild(*scene, FlatPlane(4, 4, Unlit({1, 0, 0}), 0.0f));
  // Added nearest first, so that drawing in scene order would blend them the wrong way round.
  AddChild(*scene, FlatPlane(4, 4, Unlit({0, 1, 0}, 0.5f), 1.0f));
  AddChild(*scene, FlatPlane(4, 4, Unlit({0, 0, 1}, 0.5f), 0.5f));
  // Beneath the opaque plane: hidden by it.
  AddChild(*scene, FlatPlane(4, 4, Unlit({1, 1, 1}, 0.5f), -1.0f));
  ASSERT_TRUE(Draw());

  // Red, then blue at half, then green at half.
  EXPECT_TRUE(Near(At(640, 360), ToRgb({0.25f, 0.5f, 0.25f}), 2));
}

TEST_F(GlRendererTest, HiddenSubtreesAndMeshesOutsideTheViewAreNotDrawn) {
  NodePtr hidden = MakeNode();
  hidden->visible = false;
  AddChild(*hidden, FlatPlane(2, 2, Unlit({1, 0, 0}), 0.0f, -3.0f, 0.0f));
  AddChild(*scene, hidden);
  // Far off to the right.
  AddChild(*scene, FlatPlane(2, 2, Unlit({0, 1, 0}), 0.0f, 40.0f, 0.0f));
  // Centred just off the left edge (x = -8.21 at the border) but reaching into view.
  AddChild(*scene, FlatPlane(2, 2, Unlit({0, 0, 1}), 0.0f, -8.8f, 0.0f));
  ASSERT_TRUE(Draw());

  EXPECT_EQ(renderer->LastStats().meshesDrawn, 1);
  EXPECT_EQ(renderer->LastStats().meshesCulled, 1);
  EXPECT_TRUE(Near(At(640 - 3 * 78, 360), ToRgb(kClear), 1)) << "hidden plane drawn";
  EXPECT_TRUE(Near(At(2, 360), Rgb{0, 0, 255}, 1)) << "plane at the edge culled";
}

TEST_F(GlRendererTest, UnusableGeometryIsSkippedAndReportedWhileTheRestIsDrawn) {
  auto broken = std::make_shared<Geometry>();
  broken->positions = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  broken->indices = {0, 1, 7};
  AddChild(*scene, MakeMesh(broken, Unlit({1, 0, 0})));
  auto mismatched = MakePlaneGeometry(1, 1, 1, 1);
  mismatched->normals.pop_back();
  AddChild(*scene, MakeMesh(mismatched, MakeStandardMaterial({1, 1, 1})));
  AddChild(*scene, FlatPlane(2, 2, Unlit({0, 0, 1}), 0.0f, 3.0f, 0.0f));

  EXPECT_FALSE(Draw());
  EXPECT_EQ(renderer->LastStats().skipped, 2);
  EXPECT_TRUE(Near(At(640 + 3 * 78, 360), Rgb{0, 0, 255}, 1));
}

// A label whose content image is w x h pixels: white, with a red top-left pixel.
NodePtr ImageLabel(int w, int h, float pixelScale, glm::vec2 position) {
  NodePtr node = MakeNode(NodeKind::Label);
  node->label.pixelScale = pixelScale;
  Texture& image = *node->label.image;
  image.width = w;
  image.height = h;
  image.rgba.assign(static_cast<size_t>(w * h * 4), 255);
  image.rgba[1] = image.rgba[2] = 0;
  SetPosition(*node, {position, 0.0f});
  return node;
}

TEST_F(GlRendererTest, LabelsMapWindowUnitsThroughTheViewportPixelForPixelOverEverything) {
  struct Case {
    float scale;
    glm::vec2 position;  // window units; the content starts 2 units lower
    int left, top;       // expected framebuffer pixel of the content's top-left
  };
  for (const Case c : {Case{1.0f, {16, 10}, 16, 12}, Case{2.0f, {16, 10}, 32, 24},
                       Case{1.0f, {490, 318}, 490, 320}}) {
    RemoveAllChildren(*scene);
    AddChild(*scene, cam);
    // An opaque plane at the camera's near side must not hide the label.
    AddChild(*scene, FlatPlane(40, 40, Unlit({0, 1, 0}), 7.0f));
    AddChild(*scene, ImageLabel(5, 3, c.scale, c.position));
    ASSERT_TRUE(Draw());

    const Rgb white{255, 255, 255}, red{255, 0, 0}, green{0, 255, 0};
    EXPECT_TRUE(Near(At(c.left, c.top), red, 0)) << "scale " << c.scale;
    EXPECT_TRUE(Near(At(c.left + 4, c.top), white, 0)) << "scale " << c.scale;
    EXPECT_TRUE(Near(At(c.left, c.top + 2), white, 0)) << "scale " << c.scale;
    EXPECT_TRUE(Near(At(c.left + 5, c.top), green, 0)) << "scale " << c.scale;
    EXPECT_TRUE(Near(At(c.left, c.top + 3), green, 0)) << "scale " << c.scale;
    EXPECT_TRUE(Near(At(c.left - 1, c.top), green, 0)) << "scale " << c.scale;
    EXPECT_TRUE(Near(At(c.left, c.top - 1), green, 0)) << "scale " << c.scale;
  }
}

TEST_F(GlRendererTest, LabelsBlendAndFollowTheirImageWhenItsVersionChanges) {
  NodePtr label = ImageLabel(4, 4, 1.0f, {100, 100});
  label->label.image->rgba[3] = 0;  // the red corner fully transparent
  AddChild(*scene, label);
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(Near(At(100, 102), ToRgb(kClear), 1));

  Texture& image = *label->label.image;
  image.rgba[3] = 255;
  ++image.version;
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(Near(At(100, 102), Rgb{255, 0, 0}, 0));

  // Hidden labels are not drawn.
  label->visible = false;
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(Near(At(101, 102), ToRgb(kClear), 1));
}

// The game's kinds of drawable: a lit plane and grid, a textured metallic-roughness ball, a
// blended plane, lights and a label. Returns the ball.
NodePtr AddEveryKind(Node& scene, const Font& font) {
  AddChild(scene, FlatPlane(16, 8, MakeStandardMaterial({0.18f, 0.545f, 0.341f}), -0.05f));
  auto pbr = std::make_shared<Material>();
  pbr->kind = Material::Kind::MetallicRoughness;
  auto texture = std::make_shared<Texture>();
  texture->width = texture->height = 2;
  texture->rgba.assign(16, 200);
  pbr->baseColorTexture = texture;
  NodePtr ball = MakeMesh(MakeSphereGeometry(0.5f, 16, 12), pbr);
  SetPosition(*ball, {2, 0.5f, 0});
  AddChild(scene, ball);
  AddChild(scene, FlatPlane(2, 2, Unlit({0, 0, 1}, 0.5f), 0.5f));
  AddChild(scene, MakeMesh(MakeGridGeometry(20, 1), Unlit({0.15f, 0.25f, 0.15f})));
  AddChild(scene, MakeAmbientLight({1, 1, 1}, 0.8f));
  AddChild(scene, MakePointLight({1, 1, 1}, 5, 1, 1));
  AddChild(scene, MakeLabel(font, "Coilrun", 1.0f));
  return ball;
}

TEST_F(GlRendererTest, SteadyFramesAllocateNothing) {
  std::string error;
  std::unique_ptr<Font> font = Font::Load(kFreeSans, error);
  ASSERT_NE(font, nullptr) << error;
  NodePtr ball = AddEveryKind(*scene, *font);
  // Warm-up frames, the ball moving as below: the driver compiles what the frames use.
  for (int i = 0; i < 3; ++i) {
    SetPosition(*ball, {1.9f + 0.01f * static_cast<float>(i), 0.5f, 0.0f});
    ASSERT_TRUE(Draw());
  }
  ASSERT_GT(renderer->LastStats().restoredRectangles, 0);

  allocations = 0;
  countAllocations = true;
  for (int i = 0; i < 20; ++i) {
    SetPosition(*ball, {2.0f + 0.01f * static_cast<float>(i), 0.5f, 0.0f});
    renderer->Clear();
    renderer->Render(*scene, *cam);
  }
  countAllocations = false;
  EXPECT_EQ(allocations.load(), 0);
}

// What a browser's lost and restored context leaves: none of the renderer's objects, and the
// context's state at its defaults.
void EmptyTheContext() {
  for (GLuint name = 1; name < 4096; ++name) {
    if (glIsBuffer(name)) glDeleteBuffers(1, &name);
    if (glIsVertexArray(name)) glDeleteVertexArrays(1, &name);
    if (glIsTexture(name)) glDeleteTextures(1, &name);
    if (glIsSampler(name)) glDeleteSamplers(1, &name);
    if (glIsFramebuffer(name)) glDeleteFramebuffers(1, &name);
    if (glIsRenderbuffer(name)) glDeleteRenderbuffers(1, &name);
    if (glIsProgram(name)) glDeleteProgram(name);
    if (glIsShader(name)) glDeleteShader(name);
  }
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDepthFunc(GL_LESS);
  glBlendFunc(GL_ONE, GL_ZERO);
  glClearColor(0, 0, 0, 0);
  glViewport(0, 0, 1, 1);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(GlRendererTest, AFreshContextIsFilledAgainFromTheSceneAndShowsThePictureAsBefore) {
  std::string error;
  std::unique_ptr<Font> font = Font::Load(kFreeSans, error);
  ASSERT_NE(font, nullptr) << error;
  AddEveryKind(*scene, *font);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Draw());
  const std::vector<uint8_t> before = frame;

  renderer->ForgetContext();
  EmptyTheContext();
  // Without its context the renderer draws nothing, and no GL call of its fails.
  renderer->SetViewport(0, 0, kWidth, kHeight);
  renderer->Clear();
  EXPECT_FALSE(renderer->Render(*scene, *cam));
  renderer->FinishFrame();
  uint8_t pixel[4];
  EXPECT_FALSE(renderer->ReadPixels(0, 0, 1, 1, pixel));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  renderer->RestoreContext();
  // The first frame draws everything with the general programs, the next with the variants.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Draw()) << "frame " << i << " after the restore";
    size_t differing = 0;
    for (size_t k = 0; k < frame.size(); ++k) differing += frame[k] != before[k] ? 1 : 0;
    EXPECT_EQ(differing, 0u) << "bytes unlike the picture before, frame " << i;
  }
}

TEST_F(GlRendererTest, RunLoopsUntilTheCloseFlagThenReleasesEverything) {
  std::vector<int64_t> deltas;
  deltas.reserve(8);
  shell->Run([this, &deltas](Renderer& r, int64_t deltaTimeNs) {
    deltas.push_back(deltaTimeNs);
    r.Clear();
    if (deltas.size() == 3) shell->SetShouldClose();
    return int64_t{0};
  });

  ASSERT_EQ(deltas.size(), 3u);
  for (int64_t delta : deltas) EXPECT_GE(delta, 0);
  EXPECT_GT(deltas[1], 0);
  // After shutdown nothing touches GL any more, and a second Run returns at once.
  EXPECT_TRUE(shell->ShouldClose());
  EXPECT_FALSE(renderer->Render(*scene, *cam));
  EXPECT_EQ(shell->WindowSize(), glm::ivec2(0));
  shell->Run([&deltas](Renderer&, int64_t) {
    deltas.push_back(0);
    return int64_t{0};
  });
  EXPECT_EQ(deltas.size(), 3u);
}

TEST_F(GlRendererTest, SoundPlayersForUnreadableFilesAreNull) {
  EXPECT_EQ(shell->MakeSoundPlayer("no/such/file.wav"), nullptr);
}

}  // namespace
}  // namespace platform
