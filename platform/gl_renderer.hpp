// The OpenGL 3.3 forward renderer behind platform::Renderer. Everything it needs on the GPU is
// made once (shaders at construction, buffers and textures the first time a scene object is
// met) and its draw lists keep their capacity, so a frame of steady play allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/renderer.hpp"

namespace platform {

// What the last Render() did.
struct RenderStats {
  int meshesDrawn = 0;
  int meshesCulled = 0;  // outside the view frustum
  int labelsDrawn = 0;
  int skipped = 0;  // drawables left out because their data is unusable
};

// The work the renderer may save. Each saving keeps the picture; with all of them off it draws
// every mesh every frame in scene order with the general shaders, which is the reference the
// savings are checked against.
struct RenderOptions {
  bool shaderVariants = true;  // lit shaders with the lights and material constants compiled in
};

class GlRenderer final : public Renderer {
 public:
  // True when the current context offers desktop OpenGL 3.3 or later.
  static bool ContextIsUsable();

  // Needs a current OpenGL 3.3 context. A shader that does not build stops the program.
  GlRenderer();
  ~GlRenderer() override;  // touches no GL: call Release() while the context is current
  GlRenderer(const GlRenderer&) = delete;
  GlRenderer& operator=(const GlRenderer&) = delete;

  void SetClearColor(glm::vec4 color) override;
  void SetViewport(int x, int y, int width, int height) override;
  glm::ivec4 Viewport() const override;
  void Clear() override;
  bool Render(Node& scene, Node& cam) override;

  // Deletes every GL object the renderer made; it draws nothing afterwards.
  void Release();

  void SetOptions(const RenderOptions& options);
  const RenderOptions& Options() const;

  const RenderStats& LastStats() const;
  // Reads RGBA pixels of the frame being drawn, bottom row first; false once released.
  bool ReadPixels(int x, int y, int width, int height, uint8_t* rgba) const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace platform
