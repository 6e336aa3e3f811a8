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

}  // namespace platform
