/*
 * Looks for a folder holding all of kRequiredGameFiles, first the working folder, then one reached
 * from the executable's path. FindDataFolder does the search on the paths it is given and records
 * the places tried; LocateDataFolder feeds it this process's paths and turns a search without a
 * result into a fatal message that lists them.
 */
#include "snake/data_folder.hpp"

#include <system_error>

#include "platform/base/diag.hpp"
#include "platform/base/process.hpp"

namespace coilrun {
namespace {

namespace fs = std::filesystem;

#ifndef COILRUN_DATA_FROM_BIN
#define COILRUN_DATA_FROM_BIN "../share/games/coilrun"
#endif

bool HoldsGameFiles(const fs::path& folder) {
  std::error_code ec;
  for (const char* file : kRequiredGameFiles) {
    if (!fs::is_regular_file(folder / file, ec)) return false;
  }
  return true;
}

}  // namespace

DataFolderSearch FindDataFolder(const fs::path& workingFolder, const fs::path& executable,
                                const fs::path& installedFromExecutable) {
  DataFolderSearch search;
  search.looked.push_back(workingFolder / "assets");
  if (HoldsGameFiles(workingFolder)) {
    // An empty path still counts as found; failure is the optional without a value.
    search.found = fs::path();
    return search;
  }
  if (executable.empty()) return search;
  // /usr/bin/coilrun with ../share/games/coilrun gives /usr/share/games/coilrun. The ".." is
  // resolved on the text alone, without following links on disk.
  const fs::path installed =
      (executable.parent_path() / installedFromExecutable).lexically_normal();
  search.looked.push_back(installed / "assets");
  if (HoldsGameFiles(installed)) search.found = installed;
  return search;
}

fs::path OwnExecutable() {
  return platform::ExecutablePath();
}

fs::path InstalledDataFolder() {
  const fs::path executable = OwnExecutable();
  if (executable.empty()) return {};
  return (executable.parent_path() / COILRUN_DATA_FROM_BIN).lexically_normal();
}

fs::path LocateDataFolder() {
  std::error_code ec;
  const fs::path workingFolder = fs::current_path(ec);
  const DataFolderSearch search =
      FindDataFolder(ec ? fs::path(".") : workingFolder, OwnExecutable(), COILRUN_DATA_FROM_BIN);
  if (search.found) return *search.found;
  std::string places;
  for (const fs::path& folder : search.looked) {
    places += (places.empty() ? "" : " and in ") + folder.string();
  }
  platform::Fatal(
      "Error finding the game's files (the models under assets/mesh/snake/): looked in " + places);
}

}  // namespace coilrun
