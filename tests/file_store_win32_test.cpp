// The Windows file store: the same rules as on Linux with Win32's calls, in a folder named in
// letters outside any code page, as a player's user folder may be.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/file_store.hpp"
#include "platform/base/utf8_path.hpp"

namespace {

namespace fs = std::filesystem;

// Win32's W functions take UTF-16, and a path's native form on Windows is just that, so the tests
// can open the same file that the store is given as UTF-8.
std::wstring Wide(const std::string& utf8) {
  return platform::PathFromUtf8(utf8).wstring();
}

// Gives each test its own empty folder, in which file_ does not exist yet. The store gets the
// string forms; root_ is the same folder for std::filesystem calls.
class WindowsFileStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name together keep test programs running side by side out of
    // each other's folders.
    root_ = fs::temp_directory_path() /
            platform::PathFromUtf8("coilrun 蛇 " + std::to_string(GetCurrentProcessId()) + " " +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a run that ended before TearDown may have left a folder of this
    // name.
    fs::remove_all(root_);
    fs::create_directories(root_);
    folder_ = root_.string();  // UTF-8 on Windows
    file_ = folder_ + "\\best-level";
  }
  void TearDown() override { fs::remove_all(root_); }

  // Binary mode keeps "\r\n" from being read as "\n". A file that cannot be opened gives an empty
  // string, just as an empty file does.
  std::string Content(const std::string& path) const {
    std::ifstream in(platform::PathFromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Directory iteration has no set order, so the names are sorted before they are compared.
  // Comparing the whole list also shows up a temporary that stayed behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path root_;
  std::string folder_;
  std::string file_;
};

TEST_F(WindowsFileStore, ReplacesWholeAndLeavesNoTemporary) {
  // The first replace has no old file to move over; the second one below does.
  ASSERT_EQ(platform::ReplaceFileAtomically(file_, "3\n"), "");
  EXPECT_EQ(Content(file_), "3\n");
  std::vector<platform::EReplaceStage> stages;
  ASSERT_EQ(
      platform::ReplaceFileAtomically(
          file_, "12\n", [&stages](platform::EReplaceStage stage) { stages.push_back(stage); }),
      "");
  EXPECT_EQ(Content(file_), "12\n");
  EXPECT_EQ(stages,
            (std::vector{platform::EReplaceStage::Written, platform::EReplaceStage::Renamed}));
  EXPECT_EQ(Names(), std::vector<std::string>{"best-level"});

  const platform::SmallFile read = platform::ReadSmallFile(file_, 8);
  EXPECT_EQ(read.outcome, platform::EReadOutcome::Read);
  EXPECT_EQ(read.text, "12\n");
}

// A reader that holds the old file open without sharing its deletion (a scanner, a backup) makes
// the move fail for a moment; the replace waits it out instead of giving up.
TEST_F(WindowsFileStore, AReplaceMeetingASharingViolationIsTriedAgain) {
  ASSERT_EQ(platform::ReplaceFileAtomically(file_, "3\n"), "");
  const HANDLE holder = CreateFileW(Wide(file_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  std::thread release([holder] {
    // The replace passes only if it keeps trying for longer than this hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(holder);
  });
  const std::string error = platform::ReplaceFileAtomically(file_, "4\n");
  // Joined before the checks, so the handle is closed by the time the file is read and TearDown
  // deletes the folder.
  release.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(Content(file_), "4\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"best-level"});
}

// A holder that never lets go: after a while the replace reports the move, keeps the old value
// and removes its temporary file.
TEST_F(WindowsFileStore, AReplaceThatCannotMoveReportsItAndKeepsTheOldValue) {
  ASSERT_EQ(platform::ReplaceFileAtomically(file_, "3\n"), "");
  const HANDLE holder = CreateFileW(Wide(file_).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  const std::string error = platform::ReplaceFileAtomically(file_, "4\n");
  // Closed only after the replace has returned, so none of its tries could succeed, and before
  // TearDown, which could not delete a file held this way.
  CloseHandle(holder);
  // rfind from position 0 can match only at the start, so this asks for a message that begins with
  // "rename ".
  EXPECT_EQ(error.rfind("rename ", 0), 0u) << error;
  EXPECT_EQ(Content(file_), "3\n");
  EXPECT_EQ(Names(), std::vector<std::string>{"best-level"});
}

// Separate FileLock objects exclude each other even within one process, so no second process is
// needed. Leaving the inner block destroys the first, which has to free the lock.
TEST_F(WindowsFileStore, TheLockKeepsASecondCopyOutUntilTheFirstLetsGo) {
  const std::string lockPath = file_ + ".lock";
  std::string error;
  {
    platform::FileLock first;
    ASSERT_EQ(first.Acquire(lockPath, 100, error), platform::ELockOutcome::Held) << error;
    platform::FileLock second;
    EXPECT_EQ(second.Acquire(lockPath, 50, error), platform::ELockOutcome::Busy);
    EXPECT_EQ(error, lockPath + ": held by another process");
    platform::FileLock third;  // one try, no wait
    EXPECT_EQ(third.Acquire(lockPath, 0, error), platform::ELockOutcome::Busy);
  }
  platform::FileLock again;
  // Drops the text left by the busy tries, so a failure here prints only its own message.
  error.clear();
  EXPECT_EQ(again.Acquire(lockPath, 100, error), platform::ELockOutcome::Held) << error;
}

// Only a plain file named after this file, then ".coilrun-save-" and exactly six characters, may
// go: "a1B2c3" fits, five or seven characters do not.
TEST_F(WindowsFileStore, LeftoverTemporariesGoAndNothingElseDoes) {
  struct Entry {
    const char* name;
    bool folder;
    bool removed;
  };
  const Entry entries[] = {
      {"best-level.coilrun-save-a1B2c3", false, true},  // our temporary's shape
      {"best-level.coilrun-save-zzzzzz", false, true},
      {"best-level.coilrun-save-a1B2c", false, false},    // one letter short
      {"best-level.coilrun-save-a1B2c3d", false, false},  // one letter long
      {"best-level.a1B2c3", false, false},                // the player's, or an older build's
      {"best-level.backup", false, false},
      {"best-level.lock", false, false},
      {"other.coilrun-save-a1B2c3", false, false},
      {"best-level.coilrun-save-abcdef", true, false},  // a folder of that shape
  };
  for (const Entry& entry : entries) {
    const fs::path path = root_ / entry.name;
    if (entry.folder) {
      fs::create_directory(path);
    } else {
      // The unnamed stream closes at the end of the statement, so no open handle hinders the
      // removal.
      std::ofstream(path) << "x";
    }
  }
  EXPECT_EQ(platform::RemoveLeftoverTemporaries(file_), 2);
  // The count alone could be right with the wrong two files gone, so each entry is checked by
  // name.
  for (const Entry& entry : entries)
    EXPECT_EQ(fs::exists(root_ / entry.name), !entry.removed) << entry.name;
}

TEST_F(WindowsFileStore, ReadsTellMissingFromFoldersAndStopPastTheLimit) {
  EXPECT_EQ(platform::ReadSmallFile(file_, 8).outcome, platform::EReadOutcome::Missing);
  // Win32 has separate error codes for a missing file and a missing parent folder; both must come
  // out as Missing.
  EXPECT_EQ(platform::ReadSmallFile(folder_ + "\\no such folder\\best-level", 8).outcome,
            platform::EReadOutcome::Missing);
  EXPECT_EQ(platform::ReadSmallFile(folder_, 8).outcome, platform::EReadOutcome::NotAFile);
  ASSERT_EQ(platform::ReplaceFileAtomically(file_, "0123456789"), "");
  // With a limit of 4, five of the ten bytes come back: the one extra byte tells a caller that the
  // file is longer than the limit.
  EXPECT_EQ(platform::ReadSmallFile(file_, 4).text, "01234");
}

TEST_F(WindowsFileStore, MakesNestedFoldersAndRefusesAFileInTheWay) {
  // Mixes both separators, and neither level below folder_ exists yet.
  const std::string nested = folder_ + "\\コイル\\state/coilrun";
  EXPECT_EQ(platform::MakeFolders(nested), "");
  EXPECT_TRUE(fs::is_directory(platform::PathFromUtf8(nested)));
  EXPECT_EQ(platform::MakeFolders(nested), "");  // already there
  std::ofstream(root_ / "plain") << "x";
  EXPECT_NE(platform::MakeFolders(folder_ + "\\plain"), "");
  // Here the plain file stands in the middle of the path; in the check before, it was the last
  // part.
  EXPECT_NE(platform::MakeFolders(folder_ + "\\plain\\below"), "");
}

// "C:\\best-level" must give "C:\\", because "C:" alone means the current folder on that drive. A
// bare name gives ".", the working folder.
TEST(WindowsFolderOf, TakesEitherSeparatorAndKeepsADrivesRoot) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\Users\\蛇\\AppData\\Local\\coilrun\\best-level",
       "C:\\Users\\蛇\\AppData\\Local\\coilrun"},
      {"C:\\best-level", "C:\\"},
      {"C:/a/best-level", "C:/a"},
      {"\\\\server\\share\\best-level", "\\\\server\\share"},
      {"best-level", "."},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::FolderOf(c.path), c.folder) << c.path;
}

}  // namespace
