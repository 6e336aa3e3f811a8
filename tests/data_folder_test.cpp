// Finding the game's files: the working folder's assets/ first, then the installed data folder
// beside the executable's own folder, wherever that installation was moved.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "snake/data_folder.hpp"

namespace {

namespace fs = std::filesystem;
using coilrun::FindDataFolder;

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("coilrun_data_folder_" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "prefix" / "games");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Puts the model files (or all but the last) under folder/assets/.
  static void AddGameFiles(const fs::path& folder, bool complete = true) {
    const size_t count = std::size(coilrun::kRequiredGameFiles) - (complete ? 0 : 1);
    for (size_t i = 0; i < count; ++i) {
      const fs::path file = folder / coilrun::kRequiredGameFiles[i];
      fs::create_directories(file.parent_path());
      std::ofstream(file) << "{}";
    }
  }

  fs::path root_;
};

TEST_F(DataFolder, WorkingFolderFirstThenTheInstalledFolderBesideTheExecutable) {
  const fs::path work = root_ / "work";
  const fs::path executable = root_ / "prefix" / "games" / "coilrun";
  const fs::path installed = root_ / "prefix" / "share" / "games" / "coilrun";
  const fs::path fromBin = "../share/games/coilrun";

  // Neither: both places are named, the working folder first.
  coilrun::DataFolderSearch search = FindDataFolder(work, executable, fromBin);
  EXPECT_FALSE(search.found);
  EXPECT_EQ(search.looked, (std::vector<fs::path>{work / "assets", installed / "assets"}));

  // An incomplete assets/ in the working folder does not count.
  AddGameFiles(work, false);
  AddGameFiles(installed);
  search = FindDataFolder(work, executable, fromBin);
  ASSERT_TRUE(search.found);
  EXPECT_EQ(*search.found, installed);

  // A complete one wins, and paths stay relative to the working folder as before.
  AddGameFiles(work);
  search = FindDataFolder(work, executable, fromBin);
  ASSERT_TRUE(search.found);
  EXPECT_EQ(*search.found, fs::path());

  // A moved prefix finds its own data; no executable path means no installed folder to try.
  const fs::path moved = root_ / "moved";
  fs::rename(root_ / "prefix", moved);
  search = FindDataFolder(root_ / "elsewhere", moved / "games" / "coilrun", fromBin);
  ASSERT_TRUE(search.found);
  EXPECT_EQ(*search.found, moved / "share" / "games" / "coilrun");
  EXPECT_EQ(FindDataFolder(root_ / "elsewhere", {}, fromBin).looked.size(), 1u);
}

TEST_F(DataFolder, OwnExecutableIsThisTestProgram) {
  EXPECT_EQ(coilrun::OwnExecutable().stem(), "coilrun_tests");  // ".exe" on Windows
}

TEST_F(DataFolder, NoPlaceWithTheFilesStopsStartUpNamingThePlaces) {
  const fs::path empty = root_ / "work";
  EXPECT_EXIT(
      {
        fs::current_path(empty);
        coilrun::LocateDataFolder();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE),
      "Error finding the game's files.*looked in " + empty.string() + "/assets and in /");
}

}  // namespace
