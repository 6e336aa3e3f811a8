// The command line, read before anything opens a window, so that --help and --version work
// without a display. Every option is one row of a table (name, value, help line, what it sets):
// an option is added by adding its row and, when it needs one, a field of Options.
#pragma once

#include <cstdint>
#include <string>

namespace coilrun {

struct Options {
  bool fullscreen = false;  // start fullscreen on the primary monitor
  bool mute = false;        // start with the sounds off
  int maxFps = 0;           // frames a second at most, 1 to kMaxFpsLimit; 0: no cap
  bool vsync = false;       // ask for a swap interval of 1
};

inline constexpr int kMaxFpsLimit = 1000;

enum ECommandAction : int8_t {
  Action_Play,        // start the game with the options
  Action_Help,        // print the usage and stop
  Action_Version,     // print the version and stop
  Action_UsageError,  // say what was wrong, print the usage and stop
};

struct CommandLine {
  ECommandAction action = Action_Play;
  Options options;
  std::string error;  // for Action_UsageError: what was wrong, one line without the program name
};

// Reads argv in the GNU way (getopt_long: long options, "--" ends them, unambiguous prefixes
// accepted). The first --help or --version decides the action; a later mistake still counts.
CommandLine ParseCommandLine(int argc, char* const argv[]);

// The --help text: the usage line, one aligned line per option, the keys and where the data is.
std::string UsageText(const std::string& dataFolder);
std::string VersionText();

// Prints what an action other than Action_Play asks for and returns the exit status: 0 for help
// and version (on standard output), 2 for a usage error (message and usage on standard error).
int FinishCommandLine(const CommandLine& commandLine, const std::string& dataFolder);

}  // namespace coilrun
