// Showing a rectangle of the window's back buffer without a swap, where the window system can.
// A still screen that changes a little (the title's blink) is then shown by copying only what
// changed: a software driver otherwise resolves and sends the whole frame for it. Unlike a swap,
// such a copy leaves the back buffer as it was, so it still holds the frame shown.
#pragma once

#include <functional>

struct GLFWwindow;

namespace platform {

// Copies x, y, width, height (rows from the bottom) of the back buffer into the window.
using WindowCopy = std::function<void(int x, int y, int width, int height)>;

// The window system's copy for this window, whose context is current; empty where it has none.
WindowCopy FindWindowCopy(GLFWwindow* window);

}  // namespace platform
