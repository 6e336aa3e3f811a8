// The command line: each option, the mistakes that end in a usage error, and the help text, which
// must show every option the parser accepts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include <string>
#include <vector>

#include "snake/command_line.hpp"

namespace {

using coilrun::CommandLine;

// Builds the argument array that main() would get: the program name in slot 0, then the options,
// then a null pointer that the count leaves out. For {"--vsync"} the parser sees a count of 2 and
// three slots. The strings belong to this call, so pointers into them die when it returns.
CommandLine Parse(std::vector<std::string> args) {
  args.insert(args.begin(), "coilrun");
  std::vector<char*> argv;
  // Taken only after the insert above, which moves the strings and would leave earlier pointers
  // dangling. The non-const data() gives the writable char* that argv needs.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return coilrun::ParseCommandLine(static_cast<int>(args.size()), argv.data());
}

TEST(CommandLine, OptionsAndMistakes) {
  const struct {
    std::vector<std::string> args;
    coilrun::ECommandAction action;
    bool fullscreen;
    const char* error;  // a part of the message, for usage errors
  } cases[] = {
      {{}, coilrun::Action_Play, false, ""},
      {{"--fullscreen"}, coilrun::Action_Play, true, ""},
      {{"--full"}, coilrun::Action_Play, true, ""},  // an unambiguous prefix, as GNU programs take
      {{"--help"}, coilrun::Action_Help, false, ""},
      {{"--version", "--help"}, coilrun::Action_Version, false, ""},  // the first one decides
      {{"--fullscreen", "--version"}, coilrun::Action_Version, true, ""},
      {{"--bogus"}, coilrun::Action_UsageError, false, "'--bogus'"},
      {{"--help", "--bogus"}, coilrun::Action_UsageError, false, "'--bogus'"},
      {{"-x"}, coilrun::Action_UsageError, false, "'-x'"},
      {{"--fullscreen=yes"}, coilrun::Action_UsageError, false, "'--fullscreen' takes no value"},
      {{"level3"}, coilrun::Action_UsageError, false, "unexpected argument 'level3'"},
      {{"--", "--help"}, coilrun::Action_UsageError, false, "unexpected argument '--help'"},
      {{"-"}, coilrun::Action_UsageError, false, "unexpected argument '-'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // All rows parse in one process, so a parser that carried its position over from the previous
    // call would fail here.
    const CommandLine line = Parse(c.args);
    EXPECT_EQ(line.action, c.action);
    // Help and version rows still compare the option, as with "--fullscreen --version", which
    // expects true. In usage-error rows the false is only a filler.
    if (c.action != coilrun::Action_UsageError) {
      EXPECT_EQ(line.options.fullscreen, c.fullscreen);
    }
    EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
  }
}

TEST(CommandLine, FrameCapAndVsync) {
  const struct {
    std::vector<std::string> args;
    // The marker cannot clash with a real result: accepted caps run from 1 to 1000, and 0 is what
    // the rows without the option expect.
    int maxFps;  // -1: a usage error
    bool vsync;
    const char* error;
  } cases[] = {
      {{}, 0, false, ""},
      {{"--max-fps=30"}, 30, false, ""},
      {{"--max-fps", "20"}, 20, false, ""},
      {{"--max-fps=1"}, 1, false, ""},
      {{"--max-fps=1000", "--vsync"}, 1000, true, ""},
      {{"--vsync"}, 0, true, ""},
      {{"--max-fps=0"}, -1, false, "from 1 to 1000, not '0'"},
      {{"--max-fps=1001"}, -1, false, "not '1001'"},
      {{"--max-fps=-5"}, -1, false, "not '-5'"},
      {{"--max-fps=30fps"}, -1, false, "not '30fps'"},
      {{"--max-fps", " 20"}, -1, false, "not ' 20'"},
      {{"--max-fps", "+20"}, -1, false, "not '+20'"},
      {{"--max-fps=\t20"}, -1, false, "not '\t20'"},
      {{"--max-fps="}, -1, false, "not ''"},
      {{"--max-fps=99999999999999999999"}, -1, false, "not '99999999999999999999'"},
      {{"--max-fps"}, -1, false, "requires a value"},
      {{"--vsync=1"}, -1, false, "'--vsync' takes no value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine line = Parse(c.args);
    // Rows for rejected input stop at the message, so their vsync column is never compared.
    if (c.maxFps < 0) {
      EXPECT_EQ(line.action, coilrun::Action_UsageError);
      EXPECT_NE(line.error.find(c.error), std::string::npos) << line.error;
      continue;
    }
    EXPECT_EQ(line.action, coilrun::Action_Play) << line.error;
    EXPECT_EQ(line.options.maxFps, c.maxFps);
    EXPECT_EQ(line.options.vsync, c.vsync);
  }
}

TEST(CommandLine, HelpListsEveryOptionAlignedAndWhereTheDataIs) {
  const std::string help = coilrun::UsageText("/opt/games/share/games/coilrun");
  EXPECT_TRUE(help.starts_with("Usage: coilrun [OPTION]...\n")) << help;
  for (const char* option :
       {"\n  --fullscreen ", "\n  --max-fps=N ", "\n  --vsync ", "\n  --help ", "\n  --version "}) {
    EXPECT_NE(help.find(option), std::string::npos) << option << "\n" << help;
  }
  std::set<size_t> helpColumns;  // where each option's description starts
  // Measures the description column from the line break before each option. Adding 3 skips the
  // break and the two-space indent, so the next double space is the gap after the name. In "\n
  // --help    Show" the gap starts at 9 and the text at 13, giving column 13. An option needs at
  // least two spaces before its description for this to work.
  for (size_t at = help.find("\n  --"); at != std::string::npos; at = help.find("\n  --", at + 1)) {
    helpColumns.insert(help.find_first_not_of(' ', help.find("  ", at + 3)) - at);
  }
  // One distinct column means that all the descriptions line up; a help text with no option lines
  // would give 0 and fail too.
  EXPECT_EQ(helpColumns.size(), 1u) << help;
  EXPECT_NE(help.find("/opt/games/share/games/coilrun"), std::string::npos) << help;
  // MatchesRegex must match the whole string, so text after the version's line break fails as
  // well.
  EXPECT_THAT(coilrun::VersionText(), testing::MatchesRegex("coilrun [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

}  // namespace
