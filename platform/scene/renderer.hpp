// What the game asks of a renderer: the clear colour, the viewport and drawing a scene through a
// camera. The OpenGL renderer draws for real; the headless one only keeps the transforms current.
#pragma once

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"

namespace platform {

class Renderer {
 public:
  virtual ~Renderer() = default;
  virtual void SetClearColor(glm::vec4 color) = 0;
  virtual void SetViewport(int x, int y, int width, int height) = 0;
  virtual glm::ivec4 Viewport() const = 0;
  virtual void Clear() = 0;  // colour, depth and stencil
  // Draws the 3D objects (opaque, then transparent) and then the visible labels over them.
  // Errors are reported through the result and never stop the game.
  virtual bool Render(Node& scene, Node& cam) = 0;
};

// A renderer as a shell sees it at the end of each frame (platform/shell/frame_presentation.hpp).
class FramePresenter : public Renderer {
 public:
  // True when the frame holds just what FinishFrame last handed to the window: nothing drawn,
  // cleared or resized since. A paced loop then need not hand it over again.
  virtual bool IsFrameUnchanged() const = 0;
  // Carries out what the frame still owes (a clear with nothing rendered after it) and hands the
  // frame to the window; for OpenGL, copies it into the back buffer the shell then swaps.
  virtual void FinishFrame() = 0;
};

}  // namespace platform
