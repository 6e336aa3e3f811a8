// Windows' OpenGL offers no copy of a part of the back buffer: every frame shown is swapped.
#include "platform/shell/window_copy.hpp"

namespace platform {

WindowCopy FindWindowCopy(GLFWwindow* /*window*/) {
  return {};
}

}  // namespace platform
