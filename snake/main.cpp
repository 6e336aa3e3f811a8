// Coilrun: a small 3D snake game. Loads its assets from ./assets; --mute starts it without sound.
#include <csignal>
#include <string_view>

#include "game/best_level.hpp"
#include "platform/glfw_shell.hpp"
#include "snake/startup.hpp"

int main(int argc, char** argv) {
  // A closed console or a pipe whose reader went away must never stop the game.
  std::signal(SIGPIPE, SIG_IGN);
  coilrun::StartOptions options;
  // Other arguments are ignored, as they always were.
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--mute") options.startMuted = true;
  }
  options.bestLevelPath = coilrun::BestLevelPathFromEnvironment();
  auto shell = platform::CreateGlfwShell(1280, 720, "Coilrun by Tamberlo");
  coilrun::RunGame(*shell, options);
  return 0;
}
