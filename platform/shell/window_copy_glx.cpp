// GLX offers the copy as GLX_MESA_copy_sub_buffer.
#include <GLFW/glfw3.h>

#include "platform/shell/window_copy.hpp"

// GLFW's native access, declared here rather than through its native header, which would need
// the X extension headers for types nothing here uses.
extern "C" {
struct _XDisplay;
_XDisplay* glfwGetX11Display(void);
unsigned long glfwGetGLXWindow(GLFWwindow* window);  // the window's GLX drawable
}

namespace platform {

WindowCopy FindWindowCopy(GLFWwindow* window) {
  using CopySubBuffer = void (*)(_XDisplay*, unsigned long, int, int, int, int);
  if (glfwExtensionSupported("GLX_MESA_copy_sub_buffer") != GLFW_TRUE) return {};
  const auto copy = reinterpret_cast<CopySubBuffer>(glfwGetProcAddress("glXCopySubBufferMESA"));
  _XDisplay* display = glfwGetX11Display();
  const unsigned long drawable = glfwGetGLXWindow(window);
  if (copy == nullptr || display == nullptr || drawable == 0) return {};
  return [copy, display, drawable](int x, int y, int width, int height) {
    copy(display, drawable, x, y, width, height);
  };
}

}  // namespace platform
