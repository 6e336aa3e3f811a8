// The renderer speaks desktop OpenGL 3.3 and OpenGL ES 3.0 with the same picture. This file is
// built twice: over the desktop renderer it writes the game's frames to a file (--write FILE);
// over the renderer built for ES it runs the same frames in an ES context, which Mesa offers on
// the desktop too, and compares them with the desktop build's, pixel by pixel. In play both clear
// and redraw only the rectangles that changed: the comparison covers that path.
//
// Tolerance: one step of 255 in any channel, as between the desktop's own savings. The shaders
// are the same text but for the version and precision lines, which change nothing on this
// rasteriser; the shader variants fold constants, so a product may round differently in its last
// bit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The GL names come from the renderer's own header.
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "game/game.hpp"
#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_renderer.hpp"
#include "platform/shell/frame_presentation.hpp"
#include "platform/shell/glfw_shared.hpp"
#include "platform/shell/shell.hpp"
#include "playfield/food_placement.hpp"
#include "playfield/movement_tweens.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTolerance = 1;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;

// Just enough of a shell for the game to start: a window with a context of the build's dialect
// and the renderer in it; no keys, no sound.
class DialectShell final : public platform::Shell {
 public:
  DialectShell() {
    if (glfwInit() != GLFW_TRUE) return;
    platform::HintContext(platform::gl::kDesktopGl ? platform::ContextDialect::DesktopGl33
                                                   : platform::ContextDialect::GlEs30);
    window_ = glfwCreateWindow(kWidth, kHeight, "Coilrun dialect test", nullptr, nullptr);
    if (window_ == nullptr) return;
    glfwMakeContextCurrent(window_);
    if (!platform::GlRenderer::ContextIsUsable()) return;
    renderer_ = std::make_unique<platform::GlRenderer>();
    renderer_->SetFramebufferSize(FramebufferSize());
  }
  ~DialectShell() override {
    if (renderer_) renderer_->Release();
    if (window_ != nullptr) glfwDestroyWindow(window_);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_recoverable_leak_check();  // while the driver is loaded (see glfw_shell.cpp)
#endif
    glfwTerminate();
  }
  DialectShell(const DialectShell&) = delete;
  DialectShell& operator=(const DialectShell&) = delete;

  bool IsUsable() const {
    return renderer_ != nullptr;
  }
  platform::GlRenderer& Gl() {
    return *renderer_;
  }

  glm::ivec2 WindowSize() const override {
    return {kWidth, kHeight};
  }
  glm::ivec2 FramebufferSize() const override {
    glm::ivec2 size(0);
    glfwGetFramebufferSize(window_, &size.x, &size.y);
    return size;
  }
  platform::Renderer& GetRenderer() override {
    return *renderer_;
  }
  void SetShouldClose() override {}
  bool ShouldClose() const override {
    return false;
  }
  void SubscribeKeyRelease(platform::KeyHandler) override {}
  void SubscribeKeyPress(platform::KeyHandler) override {}
  void SubscribeResize(platform::ResizeHandler) override {}
  void SubscribeFocus(platform::FocusHandler) override {}
  void SubscribePads(platform::PadHandler) override {}
  std::unique_ptr<platform::SoundPlayer> MakeSoundPlayer(const std::string&) override {
    return nullptr;
  }
  void PrepareFirstFrame(platform::Node& scene, platform::Node& cam) override {
    renderer_->Prepare(scene, cam);
    renderer_->FinishFrame();
    glfwSwapBuffers(window_);
    renderer_->PrepareFollowingFrames(scene, cam);
  }
  void Run(const platform::FrameCallback&) override {}

  const std::function<void(const platform::FrameRun&)> swap = [this](const platform::FrameRun&) {
    glfwSwapBuffers(window_);
  };

 private:
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<platform::GlRenderer> renderer_;
};

struct Frame {
  std::string name;
  bool playing = false;  // the snake glides: a few drawables changed, the rest kept
  std::vector<uint8_t> rgba;
  platform::RenderStats stats;
};

// The game from a fixed seed with fixed frame times: the title screen, a start, glides of play,
// a run off the field and the game over screen. Every frame runs through the shells' frame step,
// unpaced (each one shown) as the uncapped loop runs it; the frames named are read back before
// they are shown.
void PlayFrames(DialectShell& shell, const std::function<void(const Frame&)>& check) {
  coilrun::SeedRandom(20240601);
  coilrun::GamePtr game = coilrun::StartGame(shell, coilrun::DesktopStartupSettings());
  platform::GlRenderer& renderer = shell.Gl();
  platform::FramePresentation presentation;
  Frame frame;
  frame.rgba.resize(kFrameBytes);
  const auto step = [&](double seconds, const char* name, bool playing = false) {
    const auto update = [&](platform::Renderer& drawn, int64_t deltaTimeNs) {
      const int64_t changeIn = coilrun::FrameUpdate(*game, drawn, deltaTimeNs);
      if (name != nullptr) {
        frame.name = name;
        frame.playing = playing;
        frame.stats = renderer.LastStats();
        EXPECT_TRUE(renderer.ReadPixels(0, 0, kWidth, kHeight, frame.rgba.data())) << name;
        check(frame);
      }
      return changeIn;
    };
    const platform::FrameRun run = platform::RunFrame(update, static_cast<int64_t>(seconds * 1e9),
                                                      renderer, presentation, shell.swap);
    EXPECT_TRUE(run.shown);
  };
  step(0.25, "title");
  step(0.25, "title, a frame later");
  coilrun::OnKeyDown(game->keys, coilrun::kKeySpace);
  coilrun::OnKeyUp(game->keys, coilrun::kKeySpace, game->onEscapeReleased);
  for (int i = 0; i < 40 && coilrun::gameSession.fsm.prevState != coilrun::GState_Playing; ++i) {
    step(0.25, nullptr);
  }
  step(0.02, "placement done");
  // Two steps (the first after placement moves nothing), then frames into the glides, which
  // show from the third frame after the step.
  for (int i = 0; i < 2; ++i) {
    game->playing.playing_stepTimer = 0.0f;
    step(1.0 / 60.0, nullptr);
  }
  step(0.04, nullptr);
  step(0.04, nullptr);
  step(0.04, "play, mid-glide", true);
  step(0.04, "play, a frame later", true);
  // Straight on until the snake leaves the field.
  for (int i = 0; i < 400 && coilrun::gameSession.fsm.prevState != coilrun::GState_GameOver; ++i) {
    step(0.1, nullptr);
  }
  EXPECT_EQ(coilrun::gameSession.fsm.prevState, coilrun::GState_GameOver);
  step(0.25, "game over");
  game.reset();
  coilrun::positionTweens.clear();  // they point into the game just released
}

int WriteFrames(const char* path) {
  DialectShell shell;
  if (!shell.IsUsable()) {
    std::fprintf(stderr, "no OpenGL context of the desktop dialect\n");
    return 1;
  }
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return 1;
  PlayFrames(shell, [out](const Frame& frame) {
    std::fwrite(frame.rgba.data(), 1, frame.rgba.size(), out);
  });
  return std::fclose(out) == 0 && !::testing::Test::HasFailure() ? 0 : 1;
}

#if defined(COILRUN_DESKTOP_FRAMES)
TEST(GlDialectTest, TheGameLooksTheSameInAnEsContextAsOnTheDesktop) {
  const std::string path = ::testing::TempDir() + "coilrun_desktop_frames.rgba";
  const std::string command = std::string(COILRUN_DESKTOP_FRAMES) + " --write " + path;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  std::FILE* in = std::fopen(path.c_str(), "rb");
  ASSERT_NE(in, nullptr);

  DialectShell shell;
  ASSERT_TRUE(shell.IsUsable()) << "no OpenGL ES 3 context";
  std::vector<uint8_t> desktop(kFrameBytes);
  PlayFrames(shell, [&](const Frame& frame) {
    ASSERT_EQ(std::fread(desktop.data(), 1, desktop.size(), in), desktop.size()) << frame.name;
    int differ = 0, beyond = 0, largest = 0;
    for (size_t i = 0; i < kFrameBytes; i += 4) {
      int worst = 0;
      for (size_t c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(frame.rgba[i + c] - desktop[i + c]));
      }
      differ += worst > 0;
      beyond += worst > kTolerance;
      largest = std::max(largest, worst);
    }
    std::printf("%s: %d pixels differ, %d by more than %d, largest %d; %d rectangles cleared\n",
                frame.name.c_str(), differ, beyond, kTolerance, largest,
                frame.stats.restoredRectangles);
    EXPECT_EQ(beyond, 0) << frame.name << ": largest difference " << largest;
    if (frame.playing) {
      EXPECT_GT(frame.stats.restoredRectangles, 0) << frame.name;
      EXPECT_GT(frame.stats.drawablesKept, 0) << frame.name;
    }
  });
  EXPECT_EQ(std::fgetc(in), EOF) << "the desktop build wrote more frames";
  std::fclose(in);
  std::remove(path.c_str());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) return WriteFrames(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
