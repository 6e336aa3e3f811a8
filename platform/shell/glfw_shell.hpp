// The real application shell: a GLFW window with an OpenGL 3.3 core context, the OpenGL renderer
// and the OpenAL default device. Any failure to make the window or context is fatal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/shell/frame_pacing.hpp"
#include "platform/shell/png_image.hpp"
#include "platform/shell/shell.hpp"

namespace platform {

struct WindowSettings {
  int width = 1280;  // the window's size, screen coordinates, also when it leaves fullscreen
  int height = 720;
  std::string title;
  // The X11 window class; a desktop entry's StartupWMClass names the class so that docks and
  // task bars match the window to the entry. Empty: GLFW's default.
  std::string className;
  std::string instanceName;
  bool fullscreen = false;       // on the primary monitor, at its current video mode
  std::vector<RgbaImage> icons;  // the window icon at a few sizes; the desktop picks one
  FramePacing pacing;            // none by default: frames as fast as they come, no swap interval
};

// The window starts as settings say; F11 then switches between fullscreen on the primary monitor
// and the window, which comes back at the size and place it had (F11 never reaches the game).
std::unique_ptr<Shell> CreateGlfwShell(const WindowSettings& settings);

}  // namespace platform
