// The one home of every glfw* call. Start-up failures are fatal and carry GLFW's own message;
// shutdown releases audio and GL objects while the window and its context still exist, so no
// destructor that runs later touches OpenGL or OpenAL.
#include "platform/glfw_shell.hpp"

#include <chrono>
#include <cstdio>
#include <vector>

#include <GLFW/glfw3.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/diag.hpp"
#include "platform/gl_renderer.hpp"
#include "platform/openal_sound.hpp"
#include "platform/wav.hpp"

namespace platform {
namespace {

char lastGlfwError[1024] = "unknown error";
bool startupDone = false;

void OnGlfwError(int code, const char* description) {
  std::snprintf(lastGlfwError, sizeof lastGlfwError, "%s",
                description != nullptr ? description : "unknown error");
  // Start-up failures are reported by the fatal error that follows.
  if (startupDone) std::fprintf(stderr, "GLFW error %d: %s\n", code, lastGlfwError);
}

[[noreturn]] void FatalGlfw(const char* operation) {
  Fatal(std::string(operation) + ": " + lastGlfwError);
}

// Sanitizer builds look for leaks here, the last moment the OpenGL driver is still loaded. The
// leak checker's usual run at exit comes after glfwTerminate has unloaded the driver: the stacks of
// the driver's own leaks then point into unmapped memory (or at whatever module now lies there,
// our binary included), so no suppression can name them, and the checker's exit-time run is at
// the mercy of teardown order. Here the driver's frames still resolve to its libraries, which the
// test suppressions name, and nothing but this thread is running. Whoever runs a sanitizer build
// turns the exit-time run off (leak_check_at_exit=0) and reads the report printed here.
void CheckLeaksBeforeDriverUnloads() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_recoverable_leak_check();
#endif
}

class GlfwShell final : public Shell {
 public:
  GlfwShell(GLFWwindow* window, std::unique_ptr<AudioDevice> audio)
      : window_(window), renderer_(std::make_unique<GlRenderer>()), audio_(std::move(audio)) {
    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, OnKey);
    glfwSetWindowSizeCallback(window_, OnSize);
    glfwSetFramebufferSizeCallback(window_, OnSize);
    glfwSetWindowFocusCallback(window_, OnFocus);
  }
  ~GlfwShell() override { Shutdown(); }
  GlfwShell(const GlfwShell&) = delete;
  GlfwShell& operator=(const GlfwShell&) = delete;

  glm::ivec2 WindowSize() const override {
    glm::ivec2 size(0);
    if (window_ != nullptr) glfwGetWindowSize(window_, &size.x, &size.y);
    return size;
  }

  glm::ivec2 FramebufferSize() const override {
    glm::ivec2 size(0);
    if (window_ != nullptr) glfwGetFramebufferSize(window_, &size.x, &size.y);
    return size;
  }

  Renderer& GetRenderer() override { return *renderer_; }

  void SetShouldClose() override {
    if (window_ != nullptr) glfwSetWindowShouldClose(window_, GLFW_TRUE);
  }

  bool ShouldClose() const override {
    return window_ == nullptr || glfwWindowShouldClose(window_) == GLFW_TRUE;
  }

  void SubscribeKeyRelease(KeyHandler handler) override {
    releaseHandlers_.push_back(std::move(handler));
  }
  void SubscribeKeyPress(KeyHandler handler) override {
    pressHandlers_.push_back(std::move(handler));
  }
  void SubscribeResize(ResizeHandler handler) override {
    resizeHandlers_.push_back(std::move(handler));
  }
  void SubscribeFocus(FocusHandler handler) override {
    focusHandlers_.push_back(std::move(handler));
  }

  std::unique_ptr<SoundPlayer> MakeSoundPlayer(const std::string& path) override {
    if (!audio_) return nullptr;
    const std::optional<WavSound> sound = ReadWavFile(path);
    if (!sound) return nullptr;
    return audio_->MakePlayer(*sound);
  }

  void Run(const FrameCallback& frameUpdate) override {
    using Clock = std::chrono::steady_clock;
    Clock::time_point frameStart = Clock::now();
    while (window_ != nullptr && !glfwWindowShouldClose(window_)) {
      const Clock::time_point now = Clock::now();
      const int64_t deltaTime =
          std::chrono::duration_cast<std::chrono::nanoseconds>(now - frameStart).count();
      frameStart = now;
      frameUpdate(*renderer_, deltaTime);
      glfwSwapBuffers(window_);
      glfwPollEvents();
    }
    // An exit notification would be sent here; nothing in the game subscribes to one.
    Shutdown();
  }

 private:
  static GlfwShell& From(GLFWwindow* window) {
    return *static_cast<GlfwShell*>(glfwGetWindowUserPointer(window));
  }

  static void OnKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    GlfwShell& shell = From(window);
    if (action == GLFW_PRESS) Dispatch(shell.pressHandlers_, key);
    if (action == GLFW_RELEASE) Dispatch(shell.releaseHandlers_, key);
  }

  static void OnSize(GLFWwindow* window, int /*width*/, int /*height*/) {
    const std::vector<ResizeHandler>& handlers = From(window).resizeHandlers_;
    // Indexed, so that a handler may subscribe another without invalidating the walk.
    for (size_t i = 0; i < handlers.size(); ++i) handlers[i]();
  }

  static void OnFocus(GLFWwindow* window, int focused) {
    const std::vector<FocusHandler>& handlers = From(window).focusHandlers_;
    for (size_t i = 0; i < handlers.size(); ++i) handlers[i](focused == GLFW_TRUE);
  }

  static void Dispatch(const std::vector<KeyHandler>& handlers, int key) {
    for (size_t i = 0; i < handlers.size(); ++i) handlers[i](key);
  }

  // Audio first, then the GL objects while the context is current, then the window.
  void Shutdown() {
    audio_.reset();  // closing the device releases its sources and buffers
    if (window_ == nullptr) return;
    renderer_->Release();
    glfwDestroyWindow(window_);
    window_ = nullptr;
    CheckLeaksBeforeDriverUnloads();
    glfwTerminate();
  }

  GLFWwindow* window_;
  std::unique_ptr<GlRenderer> renderer_;
  std::unique_ptr<AudioDevice> audio_;
  std::vector<KeyHandler> pressHandlers_;
  std::vector<KeyHandler> releaseHandlers_;
  std::vector<ResizeHandler> resizeHandlers_;
  std::vector<FocusHandler> focusHandlers_;
};

GLFWwindow* OpenWindow(int width, int height, const std::string& title) {
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // A wish, not a demand: GLFW takes the nearest sample count the display offers.
  glfwWindowHint(GLFW_SAMPLES, 8);
  GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (window == nullptr) FatalGlfw("Error creating window");
  glfwMakeContextCurrent(window);
  if (!GlRenderer::ContextIsUsable()) Fatal("Error loading OpenGL");
  return window;
}

}  // namespace

std::unique_ptr<Shell> CreateGlfwShell(int width, int height, const std::string& title) {
  glfwSetErrorCallback(OnGlfwError);
  if (glfwInit() != GLFW_TRUE) FatalGlfw("Error initializing GLFW");
  GLFWwindow* window = OpenWindow(width, height, title);
  // No audio device is not an error: the game then plays no sounds.
  auto shell = std::make_unique<GlfwShell>(window, AudioDevice::Open());
  startupDone = true;
  return shell;
}

}  // namespace platform
