// The one home of the browser's glfw* and emscripten_* window calls. Sizes come from the page,
// not from GLFW: the window size is the canvas's size in CSS pixels, the framebuffer its size in
// device pixels, checked before every frame so that a resize, a zoom, a fullscreen switch or a
// move to another screen is followed on the next frame. Hiding the tab or leaving the window is a
// focus loss; the window's focus back, or the tab shown again while the window has the focus, is
// the focus returned. Touches on the canvas become gestures, and the page's pause control
// ("#pause") is pressed by a click or a tap on it. Run returns at once; the browser then calls the
// frame for as long as the page lives.
#include "platform/shell/web_shell.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include <GLFW/glfw3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "platform/audio/openal_sound.hpp"
#include "platform/base/diag.hpp"
#include "platform/gl/gl_renderer.hpp"
#include "platform/shell/frame_presentation.hpp"
#include "platform/shell/glfw_shared.hpp"
#include "platform/shell/subscribed_shell.hpp"

// The page's pause control, offered or taken away (web/index.html).
EM_JS(void, ShowPauseControlInPage, (int shown), {
  if (Module.showPauseControl) Module.showPauseControl(shown != 0);
});

namespace platform {
namespace {

constexpr const char* kCanvas = "#canvas";
constexpr const char* kPauseControl = "#pause";

// The canvas's size in CSS pixels (window units) and in device pixels.
struct CanvasSize {
  glm::ivec2 window{0};
  glm::ivec2 pixels{0};
};

CanvasSize MeasureCanvas() {
  double cssWidth = 0.0;
  double cssHeight = 0.0;
  emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
  const double ratio = emscripten_get_device_pixel_ratio();
  CanvasSize size;
  size.window = {static_cast<int>(std::lround(cssWidth)), static_cast<int>(std::lround(cssHeight))};
  size.pixels = {static_cast<int>(std::lround(cssWidth * ratio)),
                 static_cast<int>(std::lround(cssHeight * ratio))};
  return size;
}

// A sound whose file is read once the first picture is out: read before, the sounds would hold
// that picture back. The first frame reads them, before the game's first update, which is the
// earliest the game can play one.
class LaterSound final : public SoundPlayer {
 public:
  explicit LaterSound(std::string path) : path_(std::move(path)) {}
  void Load(AudioDevice& audio) { player_ = MakeSoundPlayer(&audio, path_); }
  void Play() override {
    if (player_) player_->Play();
  }

 private:
  std::string path_;
  std::unique_ptr<SoundPlayer> player_;  // none: the file or the device gave none
};

class WebShell final : public GlfwKeyShell {
 public:
  WebShell(GLFWwindow* window, bool drawnPlain)
      : window_(window),
        presentation_{.paced = !drawnPlain},  // unpaced, every frame is shown
        renderer_(std::make_unique<GlRenderer>()) {
    // The general lit program only: on a software rasteriser each further program costs the
    // start-up its compile and its first draw, more than it saves in a frame.
    renderer_->SetOptions(
        {.shaderVariants = false, .redrawChangesOnly = !drawnPlain, .readErrorsEachFrame = false});
    ListenToKeys(window_);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, false, OnFocus);
    emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, this, false, OnFocus);
    emscripten_set_visibilitychange_callback(this, false, OnVisibility);
    emscripten_set_touchstart_callback(kCanvas, this, false, OnTouch);
    emscripten_set_touchmove_callback(kCanvas, this, false, OnTouch);
    emscripten_set_touchend_callback(kCanvas, this, false, OnTouch);
    emscripten_set_touchcancel_callback(kCanvas, this, false, OnTouch);
    emscripten_set_click_callback(kPauseControl, this, false, OnPauseControl);
    emscripten_set_webglcontextlost_callback(kCanvas, this, false, OnContextLost);
    emscripten_set_webglcontextrestored_callback(kCanvas, this, false, OnContextRestored);
    FollowCanvas();
  }

  glm::ivec2 WindowSize() const override { return size_.window; }
  glm::ivec2 FramebufferSize() const override { return size_.pixels; }
  Renderer& GetRenderer() override { return *renderer_; }
  // A page cannot close its tab; the game goes on.
  void SetShouldClose() override {}
  bool ShouldClose() const override { return false; }

  // The page decides whether to show it: to a visitor with a touch screen.
  void ShowPauseControl(bool shown) override { ShowPauseControlInPage(shown ? 1 : 0); }

  // The game keeps its players as long as the page lives, so the shell may keep their addresses.
  std::unique_ptr<SoundPlayer> MakeSoundPlayer(const std::string& path) override {
    auto sound = std::make_unique<LaterSound>(path);
    laterSounds_.push_back(sound.get());
    return sound;
  }

  // The browser shows the canvas once this call returns to it. The renderer's preparation for
  // later frames (the lit variants) is left out with them switched off: here it would only draw
  // the scene once more.
  void PrepareFirstFrame(Node& scene, Node& cam) override {
    renderer_->Prepare(scene, cam);
    renderer_->FinishFrame();
    presentation_.showAgain = false;
    EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
  }

  void Run(const FrameCallback& frameUpdate) override {
    frameUpdate_ = frameUpdate;
    lastFrameMs_ = emscripten_get_now();
    emscripten_set_main_loop_arg(OnFrame, this, 0, false);
  }

 private:
  static void OnFrame(void* self) { static_cast<WebShell*>(self)->Frame(); }

  void Frame() {
    if (!soundsRead_) ReadSounds();
    if (IsContextLostUnheard()) LoseContext();
    FollowCanvas();
    const double now = emscripten_get_now();
    const auto deltaTimeNs = static_cast<int64_t>(std::llround((now - lastFrameMs_) * 1e6));
    lastFrameMs_ = now;
    PollPads();
    // The browser keeps showing the canvas as it is when a frame leaves it untouched, and shows
    // a frame finished into it once this returns: there is nothing to swap.
    RunFrame(frameUpdate_, deltaTimeNs, *renderer_, presentation_, {});
  }

  // Without an audio device the game plays no sounds.
  void ReadSounds() {
    soundsRead_ = true;
    audio_ = AudioDevice::Open();
    if (audio_) {
      for (LaterSound* sound : laterSounds_) sound->Load(*audio_);
    }
    laterSounds_.clear();
  }

  // A canvas whose size changes loses its pixels: the next frame is then shown in any case.
  void FollowCanvas() {
    const CanvasSize size = MeasureCanvas();
    if (size.pixels.x <= 0 || size.pixels.y <= 0) return;
    glm::ivec2 canvas(0);
    emscripten_get_canvas_element_size(kCanvas, &canvas.x, &canvas.y);
    if (size.window == size_.window && size.pixels == size_.pixels && canvas == size.pixels) return;
    size_ = size;
    emscripten_set_canvas_element_size(kCanvas, size.pixels.x, size.pixels.y);
    renderer_->SetFramebufferSize(size.pixels);
    AskToShowAgain(presentation_);
    TellResize();
  }

  // The browser's gamepads, sampled once a frame before the game's update (the desktop reads its
  // pads after each frame's event poll, which comes to the same). Only pads in the standard
  // layout are read; another is named once on standard output and left alone.
  void PollPads() {
    if (!WantsPads()) return;
    padPoll_.Begin();
    if (emscripten_sample_gamepad_data() == EMSCRIPTEN_RESULT_SUCCESS) {
      const int present = std::min(emscripten_get_num_gamepads(), int{PadPoll::kSlots});
      for (int i = 0; i < present; ++i) {
        const auto slot = static_cast<size_t>(i);
        EmscriptenGamepadEvent state;
        if (emscripten_get_gamepad_status(i, &state) != EMSCRIPTEN_RESULT_SUCCESS ||
            !state.connected) {
          padPoll_.Empty(slot);
        } else if (std::strcmp(state.mapping, "standard") != 0) {
          padPoll_.Unmapped(slot, state.id);
        } else {
          padPoll_.Add(PadFromStandard(i, state));
        }
      }
    }
    TellPads(padPoll_.Connected());
  }

  // The standard layout: button 0 is the bottom face button, 9 Start, 12 to 15 the d-pad (up,
  // down, left, right); axes 0 and 1 the left stick, down positive.
  static GamepadState PadFromStandard(int index, const EmscriptenGamepadEvent& state) {
    GamepadState pad;
    pad.id = index;
    const auto down = [&state](int button) {
      return button < state.numButtons && state.digitalButton[button] != 0;
    };
    pad.Set(PadButton::A, down(0));
    pad.Set(PadButton::Start, down(9));
    pad.Set(PadButton::DpadUp, down(12));
    pad.Set(PadButton::DpadDown, down(13));
    pad.Set(PadButton::DpadLeft, down(14));
    pad.Set(PadButton::DpadRight, down(15));
    if (state.numAxes >= 2) {
      pad.stickX = static_cast<float>(state.axis[0]);
      pad.stickY = static_cast<float>(state.axis[1]);
    }
    return pad;
  }

  // The touch points that changed, in the page's CSS pixels. A moving finger is the game's alone;
  // a touch's start and lift are left to the browser, which follows a tap with the mouse press
  // that lets the page start its sound (the page's style keeps it from scrolling or zooming).
  static EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* event, void* self) {
    WebShell& shell = *static_cast<WebShell*>(self);
    const int count = std::min(event->numTouches, 32);
    for (int i = 0; i < count; ++i) {
      const EmscriptenTouchPoint& point = event->touches[i];
      if (!point.isChanged) continue;
      const auto id = static_cast<int>(point.identifier);
      const auto x = static_cast<float>(point.clientX);
      const auto y = static_cast<float>(point.clientY);
      std::optional<Gesture> gesture;
      switch (type) {
        case EMSCRIPTEN_EVENT_TOUCHSTART:
          shell.gestures_.Start(id, x, y);
          break;
        case EMSCRIPTEN_EVENT_TOUCHMOVE:
          gesture = shell.gestures_.Move(id, x, y);
          break;
        case EMSCRIPTEN_EVENT_TOUCHEND:
          gesture = shell.gestures_.End(id, x, y);
          break;
        default:
          shell.gestures_.Cancel(id);
          break;
      }
      if (gesture) shell.TellGesture(*gesture);
    }
    return type == EMSCRIPTEN_EVENT_TOUCHMOVE ? EM_TRUE : EM_FALSE;
  }

  static EM_BOOL OnPauseControl(int /*type*/, const EmscriptenMouseEvent* /*event*/, void* self) {
    static_cast<WebShell*>(self)->TellGesture(Gesture::PauseControl);
    return EM_TRUE;
  }

  static EM_BOOL OnFocus(int type, const EmscriptenFocusEvent* /*event*/, void* self) {
    static_cast<WebShell*>(self)->TellFocus(type == EMSCRIPTEN_EVENT_FOCUS);
    return EM_FALSE;
  }

  // A tab shown again in a window that stays in the background has no keyboard yet: its focus
  // comes back with the window's focus event.
  static EM_BOOL OnVisibility(int /*type*/, const EmscriptenVisibilityChangeEvent* event,
                              void* self) {
    auto& shell = *static_cast<WebShell*>(self);
    if (event->hidden) {
      shell.TellFocus(false);
    } else if (EM_ASM_INT(return document.hasFocus() ? 1 : 0;) != 0) {
      shell.TellFocus(true);
    }
    return EM_FALSE;
  }

  // The browser took the canvas's context away (a GPU reset, a driver update, too many contexts
  // in the browser). Answering true asks for it back, which a browser otherwise never gives.
  // Until then play pauses, as when the page loses the focus, and the renderer makes no GL call.
  // The event comes a little after the loss itself, which each frame therefore looks for first.
  static EM_BOOL OnContextLost(int /*type*/, const void* /*reserved*/, void* self) {
    static_cast<WebShell*>(self)->LoseContext();
    return EM_TRUE;
  }

  void LoseContext() {
    if (contextLost_) return;
    contextLost_ = true;
    renderer_->ForgetContext();
    TellFocus(false);
    EM_ASM(if (Module.onGraphicsLost) Module.onGraphicsLost(););
  }

  bool IsContextLostUnheard() const {
    return !contextLost_ && emscripten_is_webgl_context_lost(context_) != 0;
  }

  // A fresh, empty context: every GL object is made again from the scene, and the next frame is
  // drawn whole and shown. The focus comes back with it if the page has it.
  static EM_BOOL OnContextRestored(int /*type*/, const void* /*reserved*/, void* self) {
    WebShell& shell = *static_cast<WebShell*>(self);
    // Taken away again before this event came: the next restore is waited for.
    if (emscripten_is_webgl_context_lost(shell.context_) != 0) return EM_TRUE;
    shell.contextLost_ = false;
    shell.renderer_->RestoreContext();
    AskToShowAgain(shell.presentation_);
    if (EM_ASM_INT(return document.hasFocus() && !document.hidden;) != 0) shell.TellFocus(true);
    EM_ASM(if (Module.onGraphicsBack) Module.onGraphicsBack(););
    return EM_TRUE;
  }

  GLFWwindow* window_;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context_ = emscripten_webgl_get_current_context();
  bool contextLost_ = false;  // the renderer holds no GL objects until the context is back
  CanvasSize size_;
  FramePresentation presentation_;
  std::unique_ptr<GlRenderer> renderer_;
  std::unique_ptr<AudioDevice> audio_;  // opened with the first frame
  std::vector<LaterSound*> laterSounds_;
  bool soundsRead_ = false;
  FrameCallback frameUpdate_;
  double lastFrameMs_ = 0.0;
  PadPoll padPoll_;
  GestureReader gestures_;
};

}  // namespace

std::unique_ptr<Shell> CreateWebShell(const std::string& title, bool drawnPlain) {
  if (glfwInit() != GLFW_TRUE) Fatal("Error initializing GLFW");
  HintContext(ContextDialect::GlEs30);
  const CanvasSize size = MeasureCanvas();
  GLFWwindow* window = glfwCreateWindow(std::max(size.pixels.x, 1), std::max(size.pixels.y, 1),
                                        title.c_str(), nullptr, nullptr);
  if (window == nullptr) Fatal("Error creating window: the browser refused a WebGL 2 context");
  glfwMakeContextCurrent(window);
  if (!GlRenderer::ContextIsUsable()) Fatal("Error creating window: the browser offers no WebGL 2");
  emscripten_set_window_title(title.c_str());
  return std::make_unique<WebShell>(window, drawnPlain);
}

bool IsMainPointerAFinger() {
  return EM_ASM_INT(return matchMedia('(hover: none) and (pointer: coarse)').matches;) != 0;
}

}  // namespace platform
