// What the desktop's shell and the page's (through emscripten's GLFW) do alike with GLFW: the
// context they ask for and what a key event means to the game. Header-only, so that the OpenGL
// tests, which build the renderer in either dialect, ask for their contexts in the same words.
#pragma once

#include <GLFW/glfw3.h>

#include "platform/shell/subscribed_shell.hpp"

namespace platform {

// OpenGL 3.3 core, forward compatible; OpenGL ES 3.0, which a browser offers as WebGL 2.
enum class ContextDialect { DesktopGl33, GlEs30 };

// Hints for the next window's context. The renderer draws into a multisampled target of its own,
// with its own depth, which keeps its pixels between frames, and copies each finished frame in:
// the window itself needs no samples and no depth (which a software driver would allocate and
// clear all the same).
inline void HintContext(ContextDialect dialect) {
  if (dialect == ContextDialect::DesktopGl33) {
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  } else {
    glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_ES_API);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  }
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
}

// A shell on a GLFW window: the window's key events told to the game's handlers, presses and
// releases, never repeats. The window's user pointer is the shell, as this class (From).
class GlfwKeyShell : public SubscribedShell {
 protected:
  void ListenToKeys(GLFWwindow* window) {
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, OnKey);
  }

  // Sees every key event first; true keeps it from the game. The page keeps none: its F11 is the
  // browser's own fullscreen, and the game hears it as any other key.
  virtual bool KeepKey(int /*key*/, int /*action*/) { return false; }

  static GlfwKeyShell& From(GLFWwindow* window) {
    return *static_cast<GlfwKeyShell*>(glfwGetWindowUserPointer(window));
  }

 private:
  static void OnKey(GLFWwindow* window, int key, int /*scancode*/, int action, int /*mods*/) {
    GlfwKeyShell& shell = From(window);
    if (shell.KeepKey(key, action)) return;
    if (action == GLFW_PRESS) shell.TellKeyPress(key);
    if (action == GLFW_RELEASE) shell.TellKeyRelease(key);
  }
};

}  // namespace platform
