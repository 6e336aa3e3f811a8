// Where the game's files are: assets/ in the working folder when it holds them (a run from the
// source tree), else the installed data folder, found from the executable's own path so that an
// installation moved to another prefix still finds its files.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace coilrun {

// The files the game cannot start without, relative to a data folder.
inline constexpr const char* kRequiredGameFiles[] = {
    "assets/mesh/snake/head.gltf", "assets/mesh/snake/body.gltf", "assets/mesh/snake/tail.gltf"};

struct DataFolderSearch {
  // The folder holding assets/; empty for the working folder, so paths stay relative as given.
  std::optional<std::filesystem::path> found;
  std::vector<std::filesystem::path> looked;  // the assets/ folders looked at, in order
};

// Looks in workingFolder, then in installedFromExecutable taken from the executable's folder
// (skipped when executable is empty).
DataFolderSearch FindDataFolder(const std::filesystem::path& workingFolder,
                                const std::filesystem::path& executable,
                                const std::filesystem::path& installedFromExecutable);

// This process's executable, or an empty path when the system does not say.
std::filesystem::path OwnExecutable();
// The installed data folder for this executable, or empty when it cannot be told.
std::filesystem::path InstalledDataFolder();

// FindDataFolder for this process; when no place holds the files, stops the program with a
// message naming the places it looked.
std::filesystem::path LocateDataFolder();

}  // namespace coilrun
