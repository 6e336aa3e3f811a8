// Coilrun: a small 3D snake game. Reads its options, finds its files (assets/ in the working
// folder, else the installed data folder), opens its window and plays until the window closes.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/process.hpp"
#include "platform/shell/glfw_shell.hpp"
#include "snake/command_line.hpp"
#include "snake/data_folder.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"
#include "snake/window_icon.hpp"

namespace {

platform::WindowSettings GameWindow(const coilrun::Options& options) {
  platform::WindowSettings settings;
  settings.width = 1280;
  settings.height = 720;
  settings.title = "Coilrun by Tamberlo";
  settings.className = "Coilrun";  // the desktop entry's StartupWMClass
  settings.instanceName = "coilrun";
  settings.fullscreen = options.fullscreen;
  settings.pacing = {.maxFps = options.maxFps, .vsync = options.vsync};
  for (std::span<const unsigned char> png : coilrun::WindowIconPngs()) {
    // An image that does not decode is left out, so one unreadable icon does not stop the start.
    if (std::optional<platform::RgbaImage> icon = platform::DecodePng(png)) {
      settings.icons.push_back(std::move(*icon));
    }
  }
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  platform::PrepareStandardStreams();
  // The strings own the converted text and argumentPointers refers into them, so this vector must
  // not change once the pointers are taken.
  std::vector<std::string> arguments = platform::Utf8Arguments(argc, argv);
  std::vector<char*> argumentPointers;
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  // The C convention ends argv with a null pointer; it is left out of the count passed below.
  argumentPointers.push_back(nullptr);
  const coilrun::CommandLine commandLine =
      coilrun::ParseCommandLine(static_cast<int>(arguments.size()), argumentPointers.data());
  if (commandLine.action != coilrun::Action_Play) {
    // InstalledDataFolder just computes a path, where LocateDataFolder would stop the program if
    // the files were missing.
    return coilrun::FinishCommandLine(commandLine, coilrun::InstalledDataFolder().string());
  }
  // The font and the data files are looked up before the shell is created, so a missing one ends
  // the program before that.
  coilrun::StartupSettings settings = coilrun::DesktopStartupSettings();
  settings.dataFolder = coilrun::LocateDataFolder();
  settings.startMuted = commandLine.options.mute;
  settings.bestLevelPath = coilrun::BestLevelPathFromEnvironment();
  auto shell = platform::CreateGlfwShell(GameWindow(commandLine.options));
  coilrun::RunGame(*shell, settings);
  return 0;
}
