// The one home of every glfw* call. Start-up failures are fatal and carry GLFW's own message;
// shutdown releases audio and GL objects while the window and its context still exist, so no
// destructor that runs later touches OpenGL or OpenAL.
#include "platform/shell/glfw_shell.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/audio/openal_sound.hpp"
#include "platform/base/diag.hpp"
#include "platform/gl/gl_renderer.hpp"
#include "platform/shell/frame_presentation.hpp"
#include "platform/shell/glfw_shared.hpp"
#include "platform/shell/subscribed_shell.hpp"
#include "platform/shell/window_copy.hpp"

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

class GlfwShell final : public GlfwKeyShell {
 public:
  GlfwShell(GLFWwindow* window, glm::ivec4 windowedPlace, FramePacing pacing,
            std::unique_ptr<AudioDevice> audio)
      : window_(window),
        windowedPlace_(windowedPlace),
        pacing_(pacing),
        presentation_{.paced = pacing.maxFps > 0 || pacing.vsync},
        renderer_(std::make_unique<GlRenderer>()),
        audio_(std::move(audio)),
        windowCopy_(FindWindowCopy(window)) {
    ListenToKeys(window_);
    renderer_->SetFramebufferSize(FramebufferSize());
    glfwSetWindowSizeCallback(window_, OnSize);
    glfwSetFramebufferSizeCallback(window_, OnSize);
    glfwSetWindowFocusCallback(window_, OnFocus);
    glfwSetWindowRefreshCallback(window_, OnRefresh);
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

  std::unique_ptr<SoundPlayer> MakeSoundPlayer(const std::string& path) override {
    return platform::MakeSoundPlayer(audio_.get(), path);
  }

  // The renderer's warm-up draws the scene into its frame; presenting it here makes the first
  // swap, and whatever the window system does for it, part of start-up too. What only later
  // frames need is prepared once the picture is out.
  void PrepareFirstFrame(Node& scene, Node& cam) override {
    if (window_ == nullptr) return;
    renderer_->Prepare(scene, cam);
    renderer_->FinishFrame();
    glfwSwapBuffers(window_);
    renderer_->PrepareFollowingFrames(scene, cam);
  }

  void Run(const FrameCallback& frameUpdate) override {
    using Clock = PacingClock;
    Clock::time_point frameStart = Clock::now();
    FrameSchedule schedule = MakeSchedule(frameStart);
    while (window_ != nullptr && !glfwWindowShouldClose(window_)) {
      const Clock::time_point now = Clock::now();
      const int64_t deltaTime =
          std::chrono::duration_cast<std::chrono::nanoseconds>(now - frameStart).count();
      frameStart = now;
      const FrameRun frame = RunFrame(frameUpdate, deltaTime, *renderer_, presentation_, show_);
      if (presentation_.paced) {
        WaitForNextFrame(schedule, frame.shown, ChangeTime(frameStart, frame.changeIn));
      }
      glfwPollEvents();
      PollPads();
    }
    // An exit notification would be sent here; nothing in the game subscribes to one.
    Shutdown();
  }

 private:
  // Events that come in while the loop sleeps are read just before the next frame. On a still
  // screen, where the game changes nothing before a later frame, the loop sleeps until that frame
  // or until an event the game hears, whichever comes first.
  void WaitForNextFrame(FrameSchedule& schedule, bool shown, PacingClock::time_point changeAt) {
    PacingClock::time_point start = NextFrameStart(schedule, shown, PacingClock::now());
    const PacingClock::time_point still = StillFrameStart(schedule, changeAt);
    if (still > start && padPoll_.Connected().empty()) {
      WaitForEvent(still);
      start = WokenFrameStart(schedule, still, PacingClock::now());
    }
    std::this_thread::sleep_until(start);
  }

  // Gamepads send no events: while one is connected every frame runs (see WaitForNextFrame), and
  // without one the slots are looked at twice a second, so that a pad plugged in on a still
  // screen is heard. Each look wakes the process, which a still screen otherwise need not. The
  // audio device rests once no sound is playing any more; while one plays, the looks come twice
  // as often, so that it rests soon after the sound ends.
  void WaitForEvent(PacingClock::time_point until) {
    constexpr PacingClock::duration kPadLook = std::chrono::milliseconds(500);
    eventHeard_ = false;
    for (PacingClock::time_point now = PacingClock::now();
         now < until && !eventHeard_ && padPoll_.Connected().empty() &&
         glfwWindowShouldClose(window_) != GLFW_TRUE;
         now = PacingClock::now()) {
      const bool resting = !audio_ || audio_->Rest();
      const std::chrono::duration<double> wait =
          std::min(until - now, resting ? kPadLook : kPadLook / 2);
      glfwWaitEventsTimeout(wait.count());
      PollPads();
    }
  }

  FrameSchedule MakeSchedule(PacingClock::time_point start) const {
    FrameSchedule schedule;
    if (pacing_.maxFps > 0) schedule.capPeriod = FramePeriod(pacing_.maxFps);
    if (pacing_.vsync) schedule.refreshPeriod = RefreshPeriod(DisplayRefreshRate());
    schedule.due = start;
    return schedule;
  }

  // The refresh rate of the monitor the window fills, or else of the primary one; 0: unknown.
  int DisplayRefreshRate() const {
    GLFWmonitor* monitor = glfwGetWindowMonitor(window_);
    if (monitor == nullptr) monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    return mode != nullptr ? mode->refreshRate : 0;
  }

  // F11 is the shell's own: the game hears neither its press nor its release.
  bool KeepKey(int key, int action) override {
    eventHeard_ = true;
    if (key != GLFW_KEY_F11) return false;
    if (action == GLFW_PRESS) ToggleFullscreen();
    return true;
  }

  static void OnSize(GLFWwindow* window, int /*width*/, int /*height*/) {
    auto& shell = static_cast<GlfwShell&>(From(window));
    shell.eventHeard_ = true;
    shell.renderer_->SetFramebufferSize(shell.FramebufferSize());
    shell.TellResize();
  }

  // Uncovered, restored or resized: the window's pixels may be gone, so the next frame is shown
  // whole, even when it is unchanged.
  static void OnRefresh(GLFWwindow* window) {
    auto& shell = static_cast<GlfwShell&>(From(window));
    shell.eventHeard_ = true;
    AskToShowAgain(shell.presentation_);
    shell.renderer_->SetWindowKeepsFrame(false);
  }

  static void OnFocus(GLFWwindow* window, int focused) {
    auto& shell = static_cast<GlfwShell&>(From(window));
    shell.eventHeard_ = true;
    shell.TellFocus(focused == GLFW_TRUE);
  }

  // Gamepads are read where the events are, once a frame. GLFW notices pads plugged in or out
  // during its event poll; a pad without a standard mapping is named once and left alone.
  void PollPads() {
    if (!WantsPads()) return;
    padPoll_.Begin();
    for (int jid = GLFW_JOYSTICK_1; jid <= GLFW_JOYSTICK_LAST; ++jid) {
      const auto slot = static_cast<size_t>(jid);
      GLFWgamepadstate state;
      if (glfwJoystickPresent(jid) != GLFW_TRUE) {
        padPoll_.Empty(slot);
      } else if (glfwJoystickIsGamepad(jid) != GLFW_TRUE ||
                 glfwGetGamepadState(jid, &state) != GLFW_TRUE) {
        padPoll_.Unmapped(slot, glfwGetJoystickName(jid));
      } else {
        padPoll_.Add(PadFromGlfw(jid, state));
      }
    }
    TellPads(padPoll_.Connected());
  }

  static GamepadState PadFromGlfw(int jid, const GLFWgamepadstate& state) {
    GamepadState pad;
    pad.id = jid;
    const auto down = [&state](int button) { return state.buttons[button] == GLFW_PRESS; };
    pad.Set(PadButton::A, down(GLFW_GAMEPAD_BUTTON_A));
    pad.Set(PadButton::Start, down(GLFW_GAMEPAD_BUTTON_START));
    pad.Set(PadButton::DpadUp, down(GLFW_GAMEPAD_BUTTON_DPAD_UP));
    pad.Set(PadButton::DpadRight, down(GLFW_GAMEPAD_BUTTON_DPAD_RIGHT));
    pad.Set(PadButton::DpadDown, down(GLFW_GAMEPAD_BUTTON_DPAD_DOWN));
    pad.Set(PadButton::DpadLeft, down(GLFW_GAMEPAD_BUTTON_DPAD_LEFT));
    pad.stickX = state.axes[GLFW_GAMEPAD_AXIS_LEFT_X];
    pad.stickY = state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
    return pad;
  }

  // The window's place is kept on the way to fullscreen and given back on the way out. The size
  // events that follow either switch re-place everything that depends on the size.
  void ToggleFullscreen() {
    if (glfwGetWindowMonitor(window_) != nullptr) {
      const glm::ivec4 place = windowedPlace_;
      glfwSetWindowMonitor(window_, nullptr, place.x, place.y, place.z, place.w, GLFW_DONT_CARE);
      return;
    }
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    if (mode == nullptr) return;
    glfwGetWindowPos(window_, &windowedPlace_.x, &windowedPlace_.y);
    glfwGetWindowSize(window_, &windowedPlace_.z, &windowedPlace_.w);
    glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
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
  glm::ivec4 windowedPlace_;  // x, y, width, height of the window outside fullscreen
  FramePacing pacing_;
  FramePresentation presentation_;
  std::unique_ptr<GlRenderer> renderer_;
  // A frame after which the picture stands still, and which drew only some rectangles again, is
  // shown by copying just those into the window where the window system can: no swap, so the
  // back buffer keeps the frame, and the next such frame copies only its own rectangles into it.
  // Frames of play always swap, so that a swap interval holds for them.
  const std::function<void(const FrameRun&)> show_ = [this](const FrameRun& frame) {
    const std::span<const frame::PixelRect> rects = renderer_->ChangedRects();
    const bool inPlace = windowCopy_ && frame.stillAfter && !rects.empty();
    if (inPlace) {
      for (const frame::PixelRect& r : rects) windowCopy_(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    } else {
      glfwSwapBuffers(window_);
    }
    renderer_->SetWindowKeepsFrame(inPlace);
  };
  std::unique_ptr<AudioDevice> audio_;
  WindowCopy windowCopy_;
  PadPoll padPoll_;
  bool eventHeard_ = false;  // a callback ran since the still screen's wait began
  static_assert(GLFW_JOYSTICK_LAST < PadPoll::kSlots);
};

// Where the window goes when it leaves a fullscreen start: centred on the primary monitor.
glm::ivec4 CentredPlace(const WindowSettings& settings, const GLFWvidmode& mode) {
  return {(mode.width - settings.width) / 2, (mode.height - settings.height) / 2, settings.width,
          settings.height};
}

struct OpenedWindow {
  GLFWwindow* window;
  glm::ivec4 windowedPlace;
};

OpenedWindow OpenWindow(const WindowSettings& settings) {
  HintContext(ContextDialect::DesktopGl33);
  if (!settings.className.empty()) {
    glfwWindowHintString(GLFW_X11_CLASS_NAME, settings.className.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, settings.instanceName.c_str());
  }
  GLFWmonitor* monitor = settings.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  if (settings.fullscreen && mode == nullptr) FatalGlfw("Error finding the primary monitor");
  GLFWwindow* window = mode != nullptr ? glfwCreateWindow(mode->width, mode->height,
                                                          settings.title.c_str(), monitor, nullptr)
                                       : glfwCreateWindow(settings.width, settings.height,
                                                          settings.title.c_str(), nullptr, nullptr);
  if (window == nullptr) FatalGlfw("Error creating window");
  glm::ivec4 windowedPlace(0, 0, settings.width, settings.height);
  if (mode != nullptr) {
    windowedPlace = CentredPlace(settings, *mode);
  } else {
    glfwGetWindowPos(window, &windowedPlace.x, &windowedPlace.y);
  }
  glfwMakeContextCurrent(window);
  if (!GlRenderer::ContextIsUsable()) Fatal("Error loading OpenGL");
  return {window, windowedPlace};
}

// Some platforms cannot show a window icon; GLFW then reports an error that is no failure here.
void SetWindowIcon(GLFWwindow* window, const std::vector<RgbaImage>& icons) {
  std::vector<GLFWimage> images;
  for (const RgbaImage& icon : icons) {
    // GLFW only reads the pixels.
    images.push_back({icon.width, icon.height, const_cast<unsigned char*>(icon.rgba.data())});
  }
  if (!images.empty()) glfwSetWindowIcon(window, static_cast<int>(images.size()), images.data());
}

}  // namespace

std::unique_ptr<Shell> CreateGlfwShell(const WindowSettings& settings) {
  // The software OpenGL driver allocates and frees blocks for every frame's work. By default
  // glibc hands the freed top of the heap back to the kernel after each frame and faults it in
  // again in the next (tens of thousands of page faults a second with a long snake); keeping it
  // costs the peak once. (Windows' heap keeps freed blocks by itself.)
#if defined(__GLIBC__)
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
#endif
  glfwSetErrorCallback(OnGlfwError);
  if (glfwInit() != GLFW_TRUE) FatalGlfw("Error initializing GLFW");
  const OpenedWindow opened = OpenWindow(settings);
  SetWindowIcon(opened.window, settings.icons);
  // No audio device is not an error: the game then plays no sounds.
  // Without --vsync the driver keeps its own default: no swap interval is asked for.
  if (settings.pacing.vsync) glfwSwapInterval(1);
  auto shell = std::make_unique<GlfwShell>(opened.window, opened.windowedPlace, settings.pacing,
                                           AudioDevice::Open());
  startupDone = true;
  return shell;
}

}  // namespace platform
