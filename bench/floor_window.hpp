// The window both floors open: the game's size, title bar and context hints (OpenGL 3.3 core,
// 8 samples asked for, no swap interval), so that the floors pay what the game pays to present.
#pragma once

#include <cstdio>
#include <cstdlib>

#include <epoxy/gl.h>
// GLFW after epoxy, which must come before any other OpenGL header.
#include <GLFW/glfw3.h>

namespace bench {

[[noreturn]] inline void FloorFatal(const char* what) {
  const char* description = nullptr;
  glfwGetError(&description);
  std::fprintf(stderr, "%s: %s\n", what, description != nullptr ? description : "unknown error");
  std::exit(1);
}

inline GLFWwindow* OpenFloorWindow(const char* title) {
  if (glfwInit() != GLFW_TRUE) FloorFatal("Error initializing GLFW");
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHint(GLFW_SAMPLES, 8);
  GLFWwindow* window = glfwCreateWindow(1280, 720, title, nullptr, nullptr);
  if (window == nullptr) FloorFatal("Error creating window");
  glfwMakeContextCurrent(window);
  if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) FloorFatal("Error loading OpenGL");
  return window;
}

// What the driver gave for the 8 samples asked for.
inline int SampleCount() {
  GLint samples = 0;
  glGetIntegerv(GL_SAMPLES, &samples);
  return samples;
}

inline void CloseFloorWindow(GLFWwindow* window) {
  glfwDestroyWindow(window);
  glfwTerminate();
}

}  // namespace bench
