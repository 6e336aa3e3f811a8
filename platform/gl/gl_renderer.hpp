// The OpenGL forward renderer behind platform::Renderer, for desktop OpenGL 3.3 or OpenGL ES 3.0
// (gl_api.hpp). Everything it needs on the GPU is made once (shaders at construction, buffers and
// textures the first time a scene object is met) and its draw lists keep their capacity, so a
// frame of steady play allocates nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/gl/frame_records.hpp"
#include "platform/scene/renderer.hpp"

namespace platform {

// What the last Render() did.
struct RenderStats {
  int meshesDrawn = 0;
  int meshesCulled = 0;  // outside the view frustum
  int labelsDrawn = 0;
  int skipped = 0;             // drawables left out because their data is unusable
  int meshesFromVariants = 0;  // of those drawn, shaded by a lit variant
  int restoredRectangles = 0;  // only these were cleared and drawn again
  int drawablesKept = 0;       // meshes and labels left as the last frame drew them
  // Nothing changed: the last frame's pixels were kept as they were, and the window shows them.
  bool unchanged = false;
};

// GPU memory the renderer keeps from frame to frame, in bytes.
struct KeptMemory {
  int64_t frameColour = 0;  // the frame target: 4 bytes a sample
  int64_t frameDepth = 0;   // depth and stencil, 4 bytes a sample
};

// The work the renderer may save. Each saving keeps the picture; with all of them off it draws
// every mesh every frame in scene order with the general shaders, which is the reference the
// savings are checked against.
struct RenderOptions {
  bool shaderVariants = true;  // lit shaders with the lights and material constants compiled in
  // The last frame's pixels are kept, and only the rectangles where something changed are
  // cleared and drawn again.
  bool redrawChangesOnly = true;
  // The driver's error flags read at the end of every frame, so that Render reports a frame that
  // failed. In a browser each read waits for the GPU process to finish the frame's commands, which
  // holds the page's thread for the whole frame; there the flags are left for the page to read.
  bool readErrorsEachFrame = true;
};

class GlRenderer final : public FramePresenter {
 public:
  // True when the current context offers the renderer's dialect (gl_api.hpp): desktop OpenGL 3.3
  // or later, or OpenGL ES 3.0 or later in a build for ES.
  static bool ContextIsUsable();

  // Needs a current context of the dialect. A shader that does not build stops the program.
  GlRenderer();
  ~GlRenderer() override;  // touches no GL: call Release() while the context is current
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  void SetClearColor(glm::vec4 color) override;
  void SetViewport(int x, int y, int width, int height) override;
  glm::ivec4 Viewport() const override;
  // The window's size in pixels, which a clear covers; the shell keeps it current.
  void SetFramebufferSize(glm::ivec2 size);
  void Clear() override;
  bool Render(Node& scene, Node& cam) override;
  // Start-up, in two steps around the first swap, so that the loop's first frame costs what any
  // other does. Prepare draws the scene into the frame target the plain way (the general
  // programs), making the frame target; the window shows it after the next FinishFrame and swap.
  // Fatal when the frame target cannot be made.
  void Prepare(Node& scene, Node& cam);
  // Then, for the scene Prepare drew, the lit variants for its lights (drawn again with every
  // saving), so that a first frame of the same scene builds nothing anew.
  void PrepareFollowingFrames(Node& scene, Node& cam);

  // Copies the frame into the window's back buffer: all of it, or only ChangedRects() while the
  // window keeps the frame before (it was shown by copying rectangles, not swapped).
  void FinishFrame() override;
  bool IsFrameUnchanged() const override;
  // Where this frame differs from the last, when it drew only there; empty when drawn whole.
  std::span<const frame::PixelRect> ChangedRects() const;
  void SetWindowKeepsFrame(bool keeps);  // false after a swap, a resize or a lost window picture

  // Samples per pixel of the frame the renderer draws into (0: not multisampled).
  int FrameSamples() const;
  KeptMemory Kept() const;

  // Deletes every GL object the renderer made; it draws nothing afterwards.
  void Release();

  // A browser can take the context away and later give back a fresh one, empty. ForgetContext
  // drops every GL name without deleting it (they died with the context) and from then on makes
  // no GL call and draws nothing, keeping the options, clear colour, viewport and framebuffer
  // size. RestoreContext, with the fresh context current, makes every GL object again; the GPU
  // copies of the scene's geometry and textures follow as frames meet them, from the scene's own
  // data, and the next frame is drawn whole. It does nothing unless the context was forgotten.
  void ForgetContext();
  void RestoreContext();

  void SetOptions(const RenderOptions& options);

  const RenderStats& LastStats() const;
  // Reads RGBA pixels of the frame being drawn as the window shows them (multisampled pixels
  // averaged), bottom row first; false once released. A clear asked for and not yet done is
  // done first.
  bool ReadPixels(int x, int y, int width, int height, uint8_t* rgba) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
