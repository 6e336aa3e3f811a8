#include "platform/glfw_shell.hpp"

#include "platform/diag.hpp"

// Placeholder until the GLFW shell lands.
namespace platform {
std::unique_ptr<Shell> CreateGlfwShell(int, int, const std::string&) {
  Fatal("Error creating window: not available yet");
}
}  // namespace platform
