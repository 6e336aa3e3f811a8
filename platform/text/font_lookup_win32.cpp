// Windows keeps fonts as files in known folders and has no lookup by family name that a program
// without DirectWrite could use; the family's file is looked for by name, in the order a player
// expects: the copy that came with the game, then the user's fonts, then the system's.
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "platform/base/process.hpp"
#include "platform/text/font_lookup.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;

fs::path EnvironmentFolder(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD got = GetEnvironmentVariableW(name, value.data(), size);
  if (got == 0 || got >= size) return {};
  value.resize(got);
  return fs::path(value);
}

std::vector<fs::path> FontFolders() {
  std::vector<fs::path> folders;
  if (const fs::path program = ExecutablePath(); !program.empty())
    folders.push_back(program.parent_path() / "fonts");
  if (const fs::path local = EnvironmentFolder(L"LOCALAPPDATA"); !local.empty())
    folders.push_back(local / "Microsoft" / "Windows" / "Fonts");
  if (const fs::path windows = EnvironmentFolder(L"WINDIR"); !windows.empty())
    folders.push_back(windows / "Fonts");
  return folders;
}

}  // namespace

std::optional<FontMatch> MatchFont(const std::string& family, std::string& error) {
  const std::string file = family + ".ttf";
  std::string looked;
  for (const fs::path& folder : FontFolders()) {
    const fs::path candidate = folder / file;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      return FontMatch{
          .file = candidate.string(), .faceIndex = 0, .families = {family}, .regularUpright = true};
    }
    looked += (looked.empty() ? "" : ", ") + folder.string();
  }
  error = "no " + file + " in " + (looked.empty() ? std::string("any font folder") : looked);
  return std::nullopt;
}

std::string FontInstallAdvice(const std::string& family, const std::string&) {
  return "put " + family + ".ttf back in the fonts folder beside coilrun.exe";
}

}  // namespace platform
