// What a program asks of the system about itself before it starts: its arguments as UTF-8, its
// standard streams made usable, and its own path. Each system answers in a file of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Makes the standard streams safe and able to carry UTF-8: on Linux a closed console or a pipe
// whose reader went away no longer stops the program; on Windows a GUI program started from a
// console writes to that console.
void PrepareStandardStreams();

// The program's arguments in UTF-8, argv[0] included. On Windows they are read again from the
// wide command line, since argv holds them in the system's code page.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// This process's executable, or an empty path when the system does not say.
std::filesystem::path ExecutablePath();

}  // namespace platform
