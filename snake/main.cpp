// Coilrun: a small 3D snake game. Takes no arguments; loads its assets from ./assets.
#include <csignal>

#include "platform/glfw_shell.hpp"
#include "snake/startup.hpp"

int main() {
  // A closed console or a pipe whose reader went away must never stop the game.
  std::signal(SIGPIPE, SIG_IGN);
  auto shell = platform::CreateGlfwShell(1280, 720, "Coilrun by Tamberlo");
  coilrun::RunGame(*shell);
  return 0;
}
