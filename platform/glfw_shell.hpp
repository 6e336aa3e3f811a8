// The real application shell: a GLFW window with an OpenGL 3.3 core context, the OpenGL renderer
// and the OpenAL default device. Any failure to make the window or context is fatal.
#pragma once

#include <memory>
#include <string>

#include "platform/shell.hpp"

namespace platform {

std::unique_ptr<Shell> CreateGlfwShell(int width, int height, const std::string& title);

}  // namespace platform
