#include "snake/command_line.hpp"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace coilrun {
namespace {

#ifndef COILRUN_VERSION
// Used only when the build defines no version; a definition must be a string literal, since
// VersionText appends it to a std::string.
#define COILRUN_VERSION "0.0.0"
#endif

std::string Quoted(const char* text) {
  return std::string("'") + text + "'";
}

struct OptionRow {
  const char* name;       // the long name, without "--"
  const char* valueName;  // shown in the help as --name=VALUE; nullptr when it takes no value
  const char* help;
  // Stores the option; false, with commandLine.error set, for a value it cannot take.
  bool (*apply)(CommandLine& commandLine, const char* value);
};

// A row's index also gives its getopt code, 256 + index, so --max-fps, row 2, comes back as 258.
// The lambdas capture nothing, which lets them convert to plain function pointers.
constexpr OptionRow kOptionRows[] = {
    {"fullscreen", nullptr, "start fullscreen on the primary monitor (F11 switches)",
     [](CommandLine& commandLine, const char*) {
       commandLine.options.fullscreen = true;
       return true;
     }},
    {"mute", nullptr, "start with the sounds off (M switches)",
     [](CommandLine& commandLine, const char*) {
       commandLine.options.mute = true;
       return true;
     }},
    {"max-fps", "N", "draw at most N frames a second (1 to 1000), sleeping in between",
     [](CommandLine& commandLine, const char* value) {
       // Digits only: strtol would also take leading spaces and a sign.
       const std::string_view text(value);
       int fps = 0;
       const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fps);
       const bool digitsOnly =
           !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
       // Digits alone are not enough: '99999999999' overflows into error and '1001' is over the
       // limit. '-5' would parse but fails the digits check, and '--max-fps=' gives an empty text,
       // refused as well.
       if (!digitsOnly || error != std::errc() || end != text.data() + text.size() || fps < 1 ||
           fps > kMaxFpsLimit) {
         commandLine.error = "option '--max-fps' takes a whole number from 1 to " +
                             std::to_string(kMaxFpsLimit) + ", not " + Quoted(value);
         return false;
       }
       commandLine.options.maxFps = fps;
       return true;
     }},
    {"vsync", nullptr, "wait for the display before showing each frame (swap interval 1)",
     [](CommandLine& commandLine, const char*) {
       commandLine.options.vsync = true;
       return true;
     }},
    {"help", nullptr, "print this help and exit",
     [](CommandLine& commandLine, const char*) {
       // --help --version keeps Action_Help, because the second option finds the action no longer
       // Action_Play.
       if (commandLine.action == Action_Play) commandLine.action = Action_Help;
       return true;
     }},
    {"version", nullptr, "print the version and exit",
     [](CommandLine& commandLine, const char*) {
       if (commandLine.action == Action_Play) commandLine.action = Action_Version;
       return true;
     }},
};
constexpr int kOptionCount = static_cast<int>(std::size(kOptionRows));
constexpr int kFirstOptionCode = 256;  // getopt_long's code for row i, clear of short options

std::vector<option> GetoptTable() {
  std::vector<option> table;
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptionRows[i];
    table.push_back({row.name, row.valueName != nullptr ? required_argument : no_argument, nullptr,
                     kFirstOptionCode + i});
  }
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// The row an option's name (without "--" and any "=value") stands for: its own, or the only one
// it is a prefix of; nullptr when none or several.
const OptionRow* RowNamed(std::string_view name) {
  const OptionRow* found = nullptr;
  for (const OptionRow& row : kOptionRows) {
    const std::string_view rowName(row.name);
    if (rowName == name) return &row;
    if (!name.empty() && rowName.starts_with(name)) {
      if (found != nullptr) return nullptr;
      found = &row;
    }
  }
  return found;
}

// What getopt_long's '?' or ':' meant, from the argument it stopped at. A long option is judged
// from its own text: C libraries disagree on the code and optopt they give for one (a value given
// to an option that takes none is a missing value to some).
std::string Mistake(int code, const char* argument) {
  const std::string_view text = argument != nullptr ? argument : "";
  if (text.starts_with("--")) {
    const size_t equals = text.find('=');
    const std::string_view name =
        text.substr(2, equals == std::string_view::npos ? equals : equals - 2);
    const OptionRow* row = RowNamed(name);
    if (row == nullptr) return "unrecognised or ambiguous option " + Quoted(argument);
    if (equals != std::string_view::npos && row->valueName == nullptr)
      return "option '--" + std::string(row->name) + "' takes no value";
    return "option " + Quoted(argument) + " requires a value";
  }
  if (code == ':')
    return "option " + Quoted(argument != nullptr ? argument : "") + " requires a value";
  if (optopt != 0 && optopt < kFirstOptionCode)
    return "unrecognised option '-" + std::string(1, static_cast<char>(optopt)) + "'";
  return "unrecognised or ambiguous option " + Quoted(argument != nullptr ? argument : "");
}

std::string OptionColumn(const OptionRow& row) {
  std::string column = std::string("--") + row.name;
  if (row.valueName != nullptr) column += std::string("=") + row.valueName;
  return column;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char* const argv[]) {
  CommandLine commandLine;
  const std::vector<option> table = GetoptTable();
  optind = 0;  // glibc: start afresh, also after an earlier parse in this process
  opterr = 0;  // the messages are ours
  for (;;) {
    // '+' stops at the first argument that is not an option instead of reordering argv; ':' makes
    // a missing value return ':' rather than '?'.
    const int code = getopt_long(argc, argv, "+:", table.data(), nullptr);
    if (code == -1) break;
    const int row = code - kFirstOptionCode;
    // '?' is 63 and ':' is 58, so both give a negative row and land here.
    if (row < 0 || row >= kOptionCount) {
      commandLine.action = Action_UsageError;
      commandLine.error = Mistake(code, argv[optind - 1]);
      return commandLine;
    }
    if (!kOptionRows[row].apply(commandLine, optarg)) {
      commandLine.action = Action_UsageError;
      return commandLine;
    }
  }
  // Whatever follows the options is refused, also after --, and overrides a help or version
  // already chosen.
  if (optind < argc) {
    commandLine.action = Action_UsageError;
    commandLine.error = "unexpected argument " + Quoted(argv[optind]);
  }
  return commandLine;
}

std::string UsageText(const std::string& dataFolder) {
  size_t width = 0;
  for (const OptionRow& row : kOptionRows) width = std::max(width, OptionColumn(row).size());
  std::string text =
      "Usage: coilrun [OPTION]...\n"
      "A small 3D snake game: steer with W A S D or the arrow keys, release Space to start,\n"
      "release Escape to quit.\n\n";
  for (const OptionRow& row : kOptionRows) {
    const std::string column = OptionColumn(row);
    // The longest column, --fullscreen, makes width 12; --mute, 6 long, is then padded with 12 - 6
    // + 3 = 9 spaces.
    text += "  " + column + std::string(width - column.size() + 3, ' ') + row.help + "\n";
  }
  text += "\nGame data: assets/ in the working folder when it holds the game's files, else\n  " +
          (dataFolder.empty() ? std::string("the installed data folder") : dataFolder) + "\n";
  return text;
}

std::string VersionText() {
  return std::string("coilrun ") + COILRUN_VERSION + "\n";
}

int FinishCommandLine(const CommandLine& commandLine, const std::string& dataFolder) {
  if (commandLine.action == Action_UsageError) {
    std::fprintf(stderr, "coilrun: %s\n%s", commandLine.error.c_str(),
                 UsageText(dataFolder).c_str());
    return 2;
  }
  const std::string text =
      commandLine.action == Action_Version ? VersionText() : UsageText(dataFolder);
  std::fputs(text.c_str(), stdout);
  // Flushing before choosing the status turns a failed write of the buffered text into exit status
  // 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace coilrun
