/*
 * Finds the label font and chooses the file for the best level on a desktop system. The font is
 * required, so each failed check in FindLabelFontFile ends the program with advice on installing
 * it. The best level is optional: the path functions return an empty string when the environment
 * gives no absolute path, and play goes on after a printed notice.
 */
#include "snake/desktop_lookups.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/base/diag.hpp"
#include "platform/text/font_lookup.hpp"

namespace coilrun {
namespace {

bool IsAbsolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

// "C:\..." or "C:/..." on a drive, "\\server\share\..." on a share.
bool IsWindowsAbsolute(const char* path) {
  if (path == nullptr) return false;
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  // Each test runs only if the one before it held, so a short string is not read past its
  // terminator. The cast is needed because isalpha is undefined for negative char values.
  const bool drive =
      std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && separator(path[2]);
  return drive || (separator(path[0]) && separator(path[1]));
}

}  // namespace

LabelFontFile FindLabelFontFile() {
  std::string error;
  const std::optional<platform::FontMatch> match = platform::MatchFont(kLabelFontFamily, error);
  const std::string install =
      "; " + platform::FontInstallAdvice(kLabelFontFamily, kLabelFontPackage);
  if (!match)
    platform::Fatal("Error loading font " + std::string(kLabelFontFamily) + ": " + error + install);
  const std::vector<std::string>& families = match->families;
  if (std::find(families.begin(), families.end(), kLabelFontFamily) == families.end()) {
    const std::string offered = families.empty() ? std::string("a font") : families.front();
    platform::Fatal("Error loading font " + std::string(kLabelFontFamily) +
                    ": the system has no such font (the nearest is " + offered + ", " +
                    match->file + ")" + install);
  }
  if (!match->regularUpright) {
    platform::Fatal("Error loading font " + std::string(kLabelFontFamily) +
                    ": the system has no regular upright face of it (the nearest is " +
                    match->file + ")" + install);
  }
  return {.path = match->file, .faceIndex = match->faceIndex};
}

std::string BestLevelPath(const char* xdgStateHome, const char* home) {
  // The base directory rules ignore a relative path in the variable.
  if (IsAbsolute(xdgStateHome)) return std::string(xdgStateHome) + "/coilrun/best-level";
  if (IsAbsolute(home)) return std::string(home) + "/.local/state/coilrun/best-level";
  return {};
}

std::string LocalAppDataBestLevelPath(const char* localAppData) {
  if (!IsWindowsAbsolute(localAppData)) return {};
  // Trailing separators are dropped, but not below three characters, so a drive root keeps its
  // own. "C:\Users\me\" becomes "C:\Users\me\coilrun\best-level", and "C:\" becomes
  // "C:\coilrun\best-level" without a doubled separator.
  std::string folder(localAppData);
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  const bool separated = folder.back() == '\\' || folder.back() == '/';
  return folder + (separated ? "" : "\\") + "coilrun\\best-level";
}

std::string BestLevelPathFromEnvironment() {
#ifdef _WIN32
  std::string path = LocalAppDataBestLevelPath(std::getenv("LOCALAPPDATA"));
  const char* why = "LOCALAPPDATA is not an absolute path";
#else
  std::string path = BestLevelPath(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  const char* why = "neither XDG_STATE_HOME nor HOME is an absolute path";
#endif
  if (path.empty()) {
    platform::PrintLine("Best level: " + std::string(why) +
                        "; playing without keeping the best level");
  }
  return path;
}

StartupSettings DesktopStartupSettings() {
  StartupSettings settings;
  settings.fontFile = FindLabelFontFile();
  return settings;
}

}  // namespace coilrun
