// The yardstick for the page's start-up time: a page of ours made the same way as the game's (the
// same script, GLFW and WebGL 2 context on a canvas of the page's size) that clears its canvas
// once.
#include <GLES3/gl3.h>
#include <GLFW/glfw3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>

#include "platform/shell/glfw_shared.hpp"

int main() {
  double cssWidth = 0.0;
  double cssHeight = 0.0;
  emscripten_get_element_css_size("#canvas", &cssWidth, &cssHeight);
  const double ratio = emscripten_get_device_pixel_ratio();
  if (glfwInit() != GLFW_TRUE) return 1;
  platform::HintContext(platform::ContextDialect::GlEs30);
  GLFWwindow* window =
      glfwCreateWindow(static_cast<int>(std::lround(cssWidth * ratio)),
                       static_cast<int>(std::lround(cssHeight * ratio)), "Empty", nullptr, nullptr);
  if (window == nullptr) return 1;
  glfwMakeContextCurrent(window);
  glClearColor(0.2f, 0.2f, 0.2f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
  return 0;
}
