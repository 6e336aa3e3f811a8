// The best level on disk: where it lives, which file contents count, how a damaged file and an
// unwritable folder are reported, that the real game shows and saves it only at the end of a game
// that beat it, that another copy's lock never holds up a frame nor stops saving, and that a
// process killed while saving leaves a whole old or new value.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/best_level.hpp"
#include "headless_rig.hpp"
#include "platform/base/diag.hpp"
#include "platform/base/file_store.hpp"
#include "snake/desktop_lookups.hpp"

namespace {

namespace fs = std::filesystem;
using namespace coilrun;

// A fresh folder under the system's temporary folder, removed with everything in it.
struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string name = (fs::temp_directory_path() / "coilrun-best-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    for (const auto& entry : fs::recursive_directory_iterator(path, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path, ignored);
  }
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Diagnostic lines printed while the fixture lives.
struct CapturedLines {
  std::ostringstream out;
  CapturedLines() { platform::SetDiagnosticStream(&out); }
  ~CapturedLines() { platform::SetDiagnosticStream(nullptr); }
  size_t Count() const {
    const std::string text = out.str();
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

TEST(BestLevelPath, FollowsTheBaseDirectoryRules) {
  struct Case {
    const char* xdgStateHome;
    const char* home;
    std::string path;
  };
  const Case cases[] = {
      {"/x/state", "/home/p", "/x/state/coilrun/best-level"},
      {nullptr, "/home/p", "/home/p/.local/state/coilrun/best-level"},
      {"", "/home/p", "/home/p/.local/state/coilrun/best-level"},
      {"state", "/home/p", "/home/p/.local/state/coilrun/best-level"},  // relative: ignored
      {"/x/state", nullptr, "/x/state/coilrun/best-level"},
      {nullptr, nullptr, ""},
      {nullptr, "", ""},
      {"rel", "rel", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.xdgStateHome ? c.xdgStateHome : "(unset)") << ", "
                                      << (c.home ? c.home : "(unset)"));
    EXPECT_EQ(BestLevelPath(c.xdgStateHome, c.home), c.path);
  }
}

TEST(BestLevelPath, OnWindowsLivesInTheLocalApplicationData) {
  struct Case {
    const char* localAppData;
    std::string path;
  };
  const Case cases[] = {
      {"C:\\Users\\蛇\\AppData\\Local", "C:\\Users\\蛇\\AppData\\Local\\coilrun\\best-level"},
      {"C:\\Users\\p\\AppData\\Local\\", "C:\\Users\\p\\AppData\\Local\\coilrun\\best-level"},
      {"d:/profiles/p", "d:/profiles/p\\coilrun\\best-level"},
      {"C:\\", "C:\\coilrun\\best-level"},
      {"\\\\server\\home\\p", "\\\\server\\home\\p\\coilrun\\best-level"},
      {"AppData\\Local", ""},  // relative: ignored
      {"C:", ""},              // the drive's working folder, not a place
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.localAppData ? c.localAppData : "(unset)");
    EXPECT_EQ(LocalAppDataBestLevelPath(c.localAppData), c.path);
  }
}

TEST(BestLevelFile, ContentsGiveABestOrAreReportedOnceAsDamaged) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // absent: no file at all
    std::optional<int64_t> best;
    bool reported;
  };
  const Case cases[] = {
      {"missing", std::nullopt, std::nullopt, false},
      {"seven", "7\n", 7, false},
      {"zero", "0\n", 0, false},
      {"highest", "100\n", 100, false},
      {"leading zeros", "007\n", 7, false},
      {"above the highest level", "101\n", std::nullopt, true},
      {"absurdly large", "99999999999999999999999\n", std::nullopt, true},
      {"negative", "-3\n", std::nullopt, true},
      {"not a number", "abc\n", std::nullopt, true},
      {"empty", "", std::nullopt, true},
      {"line end only", "\n", std::nullopt, true},
      {"cut short", "1", std::nullopt, true},
      {"two lines", "7\n\n", std::nullopt, true},
      {"spaces", " 7\n", std::nullopt, true},
      {"plus sign", "+7\n", std::nullopt, true},
      {"carriage return", "7\r\n", std::nullopt, true},
      {"nul byte", std::string("7\0\n", 3), std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    if (c.content) WriteText(file, *c.content);
    CapturedLines lines;
    const BestLevel store = LoadBestLevel(file.string());
    EXPECT_EQ(store.best, c.best);
    EXPECT_EQ(lines.Count(), c.reported ? 1u : 0u) << lines.out.str();
    EXPECT_EQ(ReadText(file), c.content);  // reading never changes the file
  }
}

TEST(BestLevelFile, AnUnreadableFileIsReportedAndCountsAsNoBest) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  fs::create_directory(file);  // unreadable as a file whoever runs the test, root included
  CapturedLines lines;
  EXPECT_EQ(LoadBestLevel(file.string()).best, std::nullopt);
  EXPECT_NE(lines.out.str().find("cannot read it"), std::string::npos) << lines.out.str();
  EXPECT_EQ(lines.Count(), 1u);
}

TEST(BestLevelFile, AFolderThatCannotBeWrittenIsReportedOnceAndTheBestIsKeptForTheRun) {
  struct Case {
    const char* name;
    bool needsPermissions;  // root writes whatever the permission bits say
    void (*prepare)(const fs::path& base);
    const char* state;  // the state folder under base
  };
  const Case cases[] = {
      {"a file where a folder must be", false,
       [](const fs::path& base) { WriteText(base / "blocker", "not a folder\n"); },
       "blocker/coilrun"},
      {"a folder without write permission", true,
       [](const fs::path& base) {
         fs::create_directory(base / "locked");
         fs::permissions(base / "locked", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "locked/coilrun"},
      {"a state folder without write permission", true,
       [](const fs::path& base) {
         fs::create_directories(base / "state" / "coilrun");
         fs::permissions(base / "state" / "coilrun", fs::perms::owner_read | fs::perms::owner_exec);
       },
       "state/coilrun"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsPermissions && geteuid() == 0) {
      std::printf(
          "skipped \"%s\": running as root, which permission bits do not stop; the file "
          "case covers the unwritable folder\n",
          c.name);
      continue;
    }
    TempFolder folder;
    c.prepare(folder.path);
    const fs::path file = folder.path / c.state / "best-level";
    CapturedLines lines;
    BestLevel store = LoadBestLevel(file.string());
    EXPECT_TRUE(RecordBestLevel(store, 3));
    EXPECT_TRUE(RecordBestLevel(store, 5));
    EXPECT_FALSE(RecordBestLevel(store, 4));
    EXPECT_EQ(store.best, 5);
    EXPECT_EQ(lines.Count(), 1u) << lines.out.str();
    EXPECT_NE(lines.out.str().find("cannot save it"), std::string::npos) << lines.out.str();
    EXPECT_FALSE(fs::exists(file));
    // Nothing is left behind where a temporary file could be made.
    if (fs::is_directory(file.parent_path())) {
      EXPECT_TRUE(fs::is_empty(file.parent_path()));
    }
  }
}

// Something other than a file at the path: read without blocking, reported once, never replaced.
// The load runs in a child with an alarm, so that a read that blocks fails instead of hanging.
TEST(BestLevelFile, AFifoOrADeviceIsReportedOnceCountsAsNoBestAndIsNeverReplaced) {
  struct Case {
    const char* name;
    void (*make)(const fs::path& file);
    fs::file_type type;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& file) { mkfifo(file.c_str(), 0600); }, fs::file_type::fifo},
      {"a link to a device", [](const fs::path& file) { fs::create_symlink("/dev/null", file); },
       fs::file_type::character},
      {"a folder", [](const fs::path& file) { fs::create_directory(file); },
       fs::file_type::directory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    c.make(file);
    const pid_t child = fork();
    if (child == 0) {
      alarm(5);
      CapturedLines lines;
      BestLevel store = LoadBestLevel(file.string());
      const bool noBest = !store.best.has_value();
      const bool recorded = RecordBestLevel(store, 3);  // kept for the run, not saved
      const bool right = noBest && recorded && store.best == 3 && !store.saving &&
                         lines.Count() == 1 &&
                         lines.out.str().find("cannot read it") != std::string::npos;
      if (!right) std::fprintf(stderr, "%s", lines.out.str().c_str());
      _exit(right ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the load blocked or crashed";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(fs::status(file).type(), c.type);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), {}), 1);
  }
}

// Two copies of the game started with 5 in the file: B ends at 10 and saves it; A ends at 7,
// which beats what A read at start-up but not what the file holds now.
TEST(BestLevelFile, ASecondCopyNeverLowersTheBestTheFirstSaved) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  WriteText(file, "5\n");
  BestLevel a = LoadBestLevel(file.string());
  BestLevel b = LoadBestLevel(file.string());
  EXPECT_TRUE(RecordBestLevel(b, 10));
  const auto savedAt = fs::last_write_time(file);
  CapturedLines lines;
  EXPECT_TRUE(RecordBestLevel(a, 7));  // the best changed for A: to the 10 it now shows
  EXPECT_EQ(a.best, 10);
  EXPECT_TRUE(a.saving);
  EXPECT_EQ(ReadText(file), "10\n");
  EXPECT_EQ(fs::last_write_time(file), savedAt);
  EXPECT_EQ(lines.Count(), 0u);
  EXPECT_TRUE(RecordBestLevel(a, 11));
  EXPECT_EQ(ReadText(file), "11\n");
}

// The save's lock, held as another copy of the game holds it: through an open file description
// of its own (flock locks belong to those, so one process can stand for two).
struct HeldLock {
  int fd = -1;
  explicit HeldLock(const fs::path& bestLevelFile) {
    fs::create_directories(bestLevelFile.parent_path());
    fd = open((bestLevelFile.string() + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) ADD_FAILURE() << "cannot take the lock";
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// A busy lock never waits and never stops saving: the best is kept pending, shown at once, and
// written by the first try after the lock is free (one every tenth of a second of frames).
TEST(BestLevelFile, ABusyLockIsNotWaitedForAndTheBestIsSavedOnceItIsFree) {
  TempFolder folder;
  const fs::path file = folder.path / "state" / "best-level";
  CapturedLines lines;
  BestLevel store = LoadBestLevel(file.string());
  HeldLock other(file);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RecordBestLevel(store, 4));
  const double ms = MillisecondsSince(start);
  EXPECT_LT(ms, 50.0);
  std::printf("the save with the lock taken returned after %.3f ms\n", ms);
  EXPECT_EQ(store.best, 4);
  EXPECT_EQ(store.pending, 4);
  EXPECT_TRUE(store.saving);
  for (int frame = 0; frame < 5; ++frame) EXPECT_FALSE(RetryPendingBestLevel(store, 0.25f));
  EXPECT_EQ(store.pending, 4);
  EXPECT_FALSE(fs::exists(file));

  other.Release();
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.05f));  // not yet a tenth of a second
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.05f));
  EXPECT_EQ(ReadText(file), "4\n");
  EXPECT_EQ(store.pending, std::nullopt);
  EXPECT_EQ(store.best, 4);
  EXPECT_TRUE(store.saving);
  EXPECT_EQ(lines.Count(), 0u) << lines.out.str();

  // Saving goes on as before, and finds the lock free at once.
  EXPECT_TRUE(RecordBestLevel(store, 6));
  EXPECT_EQ(ReadText(file), "6\n");
  EXPECT_EQ(store.pending, std::nullopt);
}

TEST(BestLevelFile, AHigherBestWhileTheLockIsBusyReplacesThePendingOne) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  BestLevel store = LoadBestLevel(file.string());
  HeldLock other(file);
  EXPECT_TRUE(RecordBestLevel(store, 4));
  EXPECT_FALSE(RecordBestLevel(store, 3));
  EXPECT_TRUE(RecordBestLevel(store, 9));
  EXPECT_FALSE(RecordBestLevel(store, 9));
  EXPECT_EQ(store.pending, 9);
  EXPECT_EQ(store.best, 9);
  other.Release();
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.25f));
  EXPECT_EQ(ReadText(file), "9\n");
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.25f));  // nothing pending: nothing done
  EXPECT_EQ(ReadText(file), "9\n");
}

// The copy that held the lock saved more: the retry keeps the file and shows that best.
TEST(BestLevelFile, ARetryThatFindsAHigherBestKeepsItAndSaysTheBestChanged) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  BestLevel store = LoadBestLevel(file.string());
  HeldLock other(file);
  EXPECT_TRUE(RecordBestLevel(store, 4));
  WriteText(file, "11\n");
  other.Release();
  EXPECT_TRUE(RetryPendingBestLevel(store, 0.25f));
  EXPECT_EQ(store.best, 11);
  EXPECT_EQ(store.pending, std::nullopt);
  EXPECT_EQ(ReadText(file), "11\n");
}

// At exit the pending level is tried once more, waiting a little for the lock; a lock still taken
// after that is said in one line, and the exit comes all the same.
TEST(BestLevelFile, AtExitThePendingBestIsSavedOrOneLineSaysItWasNot) {
  {
    SCOPED_TRACE("freed before the exit");
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    CapturedLines lines;
    BestLevel store = LoadBestLevel(file.string());
    HeldLock other(file);
    EXPECT_TRUE(RecordBestLevel(store, 5));
    other.Release();
    SavePendingBestLevelAtExit(store);
    EXPECT_EQ(ReadText(file), "5\n");
    EXPECT_EQ(lines.Count(), 0u) << lines.out.str();
  }
  {
    SCOPED_TRACE("freed while the exit waits");
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    CapturedLines lines;
    BestLevel store = LoadBestLevel(file.string());
    HeldLock other(file);
    EXPECT_TRUE(RecordBestLevel(store, 5));
    std::thread releaser([&other] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      other.Release();
    });
    SavePendingBestLevelAtExit(store);
    releaser.join();
    EXPECT_EQ(ReadText(file), "5\n");
    EXPECT_EQ(lines.Count(), 0u) << lines.out.str();
  }
  {
    SCOPED_TRACE("held through the exit");
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    CapturedLines lines;
    BestLevel store = LoadBestLevel(file.string());
    HeldLock other(file);
    EXPECT_TRUE(RecordBestLevel(store, 5));
    const auto start = std::chrono::steady_clock::now();
    SavePendingBestLevelAtExit(store);
    const double ms = MillisecondsSince(start);
    EXPECT_GE(ms, 900.0);
    EXPECT_LT(ms, 3000.0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(lines.out.str(),
              "Best level: 5 not saved (" + file.string() + ".lock: held by another process)\n");
  }
  {
    SCOPED_TRACE("nothing pending");
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    CapturedLines lines;
    BestLevel store = LoadBestLevel(file.string());
    EXPECT_TRUE(RecordBestLevel(store, 5));
    HeldLock other(file);
    const auto start = std::chrono::steady_clock::now();
    SavePendingBestLevelAtExit(store);
    EXPECT_LT(MillisecondsSince(start), 50.0);
    EXPECT_EQ(ReadText(file), "5\n");
    EXPECT_EQ(lines.Count(), 0u) << lines.out.str();
  }
}

// A copy of the game stopped while it holds the lock (another process, here one that never lets
// go): this copy is neither held up nor made to stop saving, and saves once the holder is gone.
TEST(BestLevelFile, AStuckHolderInAnotherProcessNeverTurnsSavingOff) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    platform::FileLock lock;
    std::string error;
    const bool held =
        lock.Acquire(file.string() + ".lock", 0, error) == platform::ELockOutcome::Held;
    (void)!write(ready[1], "x", 1);
    if (held) pause();  // until killed
    _exit(held ? 0 : 1);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  CapturedLines lines;
  BestLevel store = LoadBestLevel(file.string());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(RecordBestLevel(store, 4));
  EXPECT_TRUE(RecordBestLevel(store, 7));
  EXPECT_LT(MillisecondsSince(start), 50.0);
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.25f));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(store.saving);
  EXPECT_EQ(lines.Count(), 0u) << lines.out.str();
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.25f));
  EXPECT_EQ(ReadText(file), "7\n");
  EXPECT_EQ(lines.Count(), 0u) << lines.out.str();
}

// A real failure still stops saving, reported once, with the pending level given up.
TEST(BestLevelFile, AFailedRetryIsReportedOnceAndSavingStops) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  CapturedLines lines;
  BestLevel store = LoadBestLevel(file.string());
  {
    HeldLock other(file);
    EXPECT_TRUE(RecordBestLevel(store, 4));
  }
  fs::create_directory(file);  // something no save may replace took the file's place
  EXPECT_FALSE(RetryPendingBestLevel(store, 0.25f));
  EXPECT_FALSE(store.saving);
  EXPECT_EQ(store.pending, std::nullopt);
  EXPECT_EQ(store.best, 4);
  EXPECT_EQ(lines.Count(), 1u) << lines.out.str();
  EXPECT_NE(lines.out.str().find("cannot save it"), std::string::npos) << lines.out.str();
  EXPECT_TRUE(RecordBestLevel(store, 5));  // kept for the run, not tried again
  EXPECT_EQ(lines.Count(), 1u);
  EXPECT_TRUE(fs::is_directory(file));
}

// The link stays a link, and the file it leads to holds the new best, whether it existed or not.
TEST(BestLevelFile, ASymbolicLinkIsFollowedAndKept) {
  for (const bool targetExists : {true, false}) {
    SCOPED_TRACE(targetExists ? "target exists" : "dangling link");
    TempFolder folder;
    fs::create_directories(folder.path / "synced" / "games");
    fs::create_directories(folder.path / "state" / "coilrun");
    const fs::path target = folder.path / "synced" / "games" / "coilrun-best";
    const fs::path link = folder.path / "state" / "coilrun" / "best-level";
    if (targetExists) WriteText(target, "3\n");
    fs::create_symlink("../../synced/games/coilrun-best", link);
    BestLevel store = LoadBestLevel(link.string());
    EXPECT_EQ(store.best, targetExists ? std::optional<int64_t>(3) : std::nullopt);
    EXPECT_TRUE(RecordBestLevel(store, 9));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadText(target), "9\n");
    EXPECT_EQ(LoadBestLevel(link.string()).best, 9);
  }
}

int failingFlushErrno = 0;

// A file system that cannot flush a folder says so with EINVAL or ENOTSUP: the renamed file is
// in place, so the save counts. Any other failure still stops saving, reported once.
TEST(BestLevelFile, AFolderFlushTheFileSystemDoesNotOfferIsNoFailedSave) {
  struct Case {
    int error;
    bool saving;
  };
  for (const Case c : {Case{EINVAL, true}, Case{ENOTSUP, true}, Case{EIO, false}}) {
    SCOPED_TRACE(std::strerror(c.error));
    TempFolder folder;
    const fs::path file = folder.path / "best-level";
    failingFlushErrno = c.error;
    platform::SetFolderFlushForTesting([](int) {
      errno = failingFlushErrno;
      return -1;
    });
    CapturedLines lines;
    BestLevel store = LoadBestLevel(file.string());
    EXPECT_TRUE(RecordBestLevel(store, 3));
    EXPECT_TRUE(RecordBestLevel(store, 5));
    platform::SetFolderFlushForTesting(nullptr);
    EXPECT_EQ(store.saving, c.saving);
    EXPECT_EQ(ReadText(file), c.saving ? "5\n" : "3\n");
    EXPECT_EQ(lines.Count(), c.saving ? 0u : 1u) << lines.out.str();
  }
}

// Only the exact names our writer makes, and only regular files, are a crashed save's leftovers:
// the player's own files beside the best level, whatever their names, stay as they are.
TEST(BestLevelFile, ASaveRemovesLeftoverTemporaryFilesAndNothingElse) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  const char* leftovers[] = {"best-level.coilrun-save-Ab3xZ9", "best-level.coilrun-save-000000"};
  const char* others[] = {"best-level.backup",  // the player's copy, six letters like mkostemp's
                          "best-level.Ab3xZ9",
                          "best-level.000000",
                          "best-level.notes",
                          "best-level.coilrun-save-ABCDEFG",
                          "best-level.coilrun-save-AB-DEF",
                          "best-level.coilrun-save-Ab3xZ",
                          "best-level.coilrun-save-",
                          "best-level.coilrun-saveAb3xZ9",
                          "best-level.coilrun-save-Ab3xZ9.bak",
                          "other.coilrun-save-Ab3xZ9",
                          "best-levelcoilrun-save-Ab3xZ9",
                          "best-level.Coilrun-save-Ab3xZ9"};
  for (const char* name : leftovers) WriteText(folder.path / name, "7\n");
  for (const char* name : others) WriteText(folder.path / name, "42\n");
  fs::create_directory(folder.path / "best-level.coilrun-save-Zz99zz");
  WriteText(folder.path / "kept", "mine\n");
  fs::create_symlink("kept", folder.path / "best-level.coilrun-save-Qw12er");
  BestLevel store = LoadBestLevel(file.string());
  EXPECT_TRUE(RecordBestLevel(store, 2));
  for (const char* name : leftovers) EXPECT_FALSE(fs::exists(folder.path / name)) << name;
  for (const char* name : others) EXPECT_EQ(ReadText(folder.path / name), "42\n") << name;
  EXPECT_TRUE(fs::is_directory(folder.path / "best-level.coilrun-save-Zz99zz"));
  EXPECT_TRUE(fs::is_symlink(folder.path / "best-level.coilrun-save-Qw12er"));
  EXPECT_EQ(ReadText(folder.path / "kept"), "mine\n");
  EXPECT_EQ(ReadText(file), "2\n");
}

// The temporary file a save writes carries our own name, which the next save recognises.
TEST(BestLevelFile, TheTemporaryFileIsNamedAsNoPersonWouldName) {
  TempFolder folder;
  const fs::path file = folder.path / "best-level";
  std::vector<std::string> seen;
  const std::string error = platform::ReplaceFileAtomically(
      file.string(), "3\n", [&seen, &folder](platform::EReplaceStage stage) {
        if (stage != platform::EReplaceStage::Written) return;
        for (const auto& entry : fs::directory_iterator(folder.path))
          seen.push_back(entry.path().filename().string());
      });
  EXPECT_EQ(error, "");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].rfind("best-level.coilrun-save-", 0), 0u) << seen[0];
  EXPECT_EQ(seen[0].size(), std::string("best-level.coilrun-save-").size() + 6) << seen[0];
}

// The real game with its best level kept in a temporary folder.
struct BestLevelGame : headless::HeadlessGame {
  TempFolder folder;
  fs::path file = folder.path / "state" / "coilrun" / "best-level";

  BestLevelGame() { options.bestLevelPath = file.string(); }

  // Plays one game to its end at the given level (set during play, as eating would) and stops on
  // the game-over screen.
  void PlayAGameEndingAt(int64_t level) {
    if (State() != GState_TitleSequence) {
      ASSERT_TRUE(RunUntilIn(GState_TitleSequence));
    }
    Tap(kKeySpace);
    ASSERT_TRUE(RunUntilIn(GState_Playing));
    const std::optional<std::string> before = ReadText(file);
    gameSession.level = level;
    Frames(2);
    EXPECT_EQ(ReadText(file), before) << "saved during play";
    // Frame by frame, each timed: the last is the one whose game-over starter saved.
    for (int i = 0; i < 400 && gameSession.fsm.prevState != GState_GameOver; ++i) {
      const auto start = std::chrono::steady_clock::now();
      Frame();
      gameOverFrameMs = MillisecondsSince(start);
    }
    ASSERT_EQ(gameSession.fsm.prevState, GState_GameOver);
  }
  double gameOverFrameMs = 0.0;  // how long the game-over frame of the last game took
  // Files beside the best level's, the copies' shared lock file apart.
  size_t FilesInStateFolder() const {
    return static_cast<size_t>(std::count_if(
        fs::directory_iterator(file.parent_path()), {},
        [](const fs::directory_entry& entry) { return entry.path().extension() != ".lock"; }));
  }
};

TEST_F(BestLevelGame, ANewBestIsSavedAndShownTopRightAtTheEndOfTheGameThatBeatIt) {
  Frames(2);
  EXPECT_FALSE(game->bestText->visible);  // no best yet
  PlayAGameEndingAt(0);
  EXPECT_FALSE(fs::exists(file));  // a game at level 0 is no best
  EXPECT_FALSE(game->bestText->visible);

  PlayAGameEndingAt(3);
  EXPECT_EQ(ReadText(file), "3\n");
  EXPECT_TRUE(game->bestText->visible);
  EXPECT_EQ(game->bestText->label.text, "Best 3");
  // In the level counter's size (every label is white), mirrored into the top-right corner.
  EXPECT_EQ(game->bestText->label.fontSize, game->statusText->label.fontSize);
  EXPECT_EQ(game->bestText->position.x + game->bestText->label.contentWidth, 1280.0f - 16.0f);
  EXPECT_EQ(game->bestText->position.y, game->statusText->position.y);

  const auto savedAt = fs::last_write_time(file);
  PlayAGameEndingAt(2);
  PlayAGameEndingAt(3);
  EXPECT_EQ(ReadText(file), "3\n");
  EXPECT_EQ(fs::last_write_time(file), savedAt);
  EXPECT_EQ(game->bestText->label.text, "Best 3");

  PlayAGameEndingAt(12);
  EXPECT_EQ(ReadText(file), "12\n");
  EXPECT_EQ(game->bestText->label.text, "Best 12");
  EXPECT_EQ(FilesInStateFolder(), 1u);  // no temporary file left behind
  EXPECT_TRUE(LinesStartingWith("Best level").empty());
}

// Another copy of the game saved 10 while this one played: ending at 7 shows and keeps the 10.
TEST_F(BestLevelGame, ABestAnotherCopySavedMeanwhileIsShownAndKept) {
  PlayAGameEndingAt(3);
  EXPECT_EQ(game->bestText->label.text, "Best 3");
  WriteText(file, "10\n");
  PlayAGameEndingAt(7);
  EXPECT_EQ(ReadText(file), "10\n");
  EXPECT_EQ(game->bestText->label.text, "Best 10");
}

// Where the storage answers after the save (the page's), a higher best another copy kept there is
// taken and shown when the answer comes; a lower one changes nothing, and a best of ours still
// waiting for the lock that it covers is not written over it.
TEST_F(BestLevelGame, ABestTheStorageAnswersWithIsShownWhenHigher) {
  PlayAGameEndingAt(3);
  AdoptStoredBestLevel(*game, 2);
  EXPECT_EQ(game->bestText->label.text, "Best 3");
  AdoptStoredBestLevel(*game, 9);
  EXPECT_EQ(game->bestText->label.text, "Best 9");

  HeldLock other(file);
  PlayAGameEndingAt(10);
  EXPECT_EQ(game->bestLevel.pending, 10);
  AdoptStoredBestLevel(*game, 12);
  EXPECT_EQ(game->bestText->label.text, "Best 12");
  other.Release();
  Frames(2);
  EXPECT_EQ(ReadText(file), "3\n");  // the 12 is the other copy's to write
}

// Another copy of the game holds the lock over a game over: the frame does not wait for it, the
// best shows at once, and a later frame saves it once the lock is free; saving never stops.
TEST_F(BestLevelGame, ABusyLockNeitherHoldsUpTheGameOverFrameNorStopsSaving) {
  HeldLock other(file);
  PlayAGameEndingAt(5);
  EXPECT_LT(gameOverFrameMs, 50.0);
  std::printf("the game-over frame with the lock taken took %.3f ms\n", gameOverFrameMs);
  EXPECT_EQ(game->bestText->label.text, "Best 5");
  Frames(3);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(game->bestLevel.pending, 5);

  other.Release();
  Frame();
  EXPECT_EQ(ReadText(file), "5\n");
  EXPECT_EQ(game->bestLevel.pending, std::nullopt);
  PlayAGameEndingAt(7);
  EXPECT_EQ(ReadText(file), "7\n");
  EXPECT_EQ(game->bestText->label.text, "Best 7");
  EXPECT_EQ(FilesInStateFolder(), 1u);
  EXPECT_TRUE(LinesStartingWith("Best level").empty());
}

TEST_F(BestLevelGame, AHigherBestWhileTheLockIsBusyIsWrittenOnceItIsFree) {
  HeldLock other(file);
  PlayAGameEndingAt(5);
  PlayAGameEndingAt(3);
  PlayAGameEndingAt(8);
  EXPECT_LT(gameOverFrameMs, 50.0);
  EXPECT_EQ(game->bestText->label.text, "Best 8");
  EXPECT_FALSE(fs::exists(file));
  other.Release();
  Frame();
  EXPECT_EQ(ReadText(file), "8\n");
  EXPECT_TRUE(LinesStartingWith("Best level").empty());
}

// The copy that held the lock saved more meanwhile: the frame that finds it shows it.
TEST_F(BestLevelGame, ABestTheLockHolderSavedIsShownByTheFrameThatFindsIt) {
  HeldLock other(file);
  PlayAGameEndingAt(5);
  EXPECT_EQ(game->bestText->label.text, "Best 5");
  WriteText(file, "12\n");
  Frame();
  EXPECT_EQ(game->bestText->label.text, "Best 5");
  other.Release();
  Frame();
  EXPECT_EQ(game->bestText->label.text, "Best 12");
  EXPECT_EQ(ReadText(file), "12\n");
}

// The lock freed only as the game ends: the exit saves what the frames could not.
TEST_F(BestLevelGame, TheExitSavesABestStillPending) {
  HeldLock other(file);
  PlayAGameEndingAt(6);
  other.Release();
  FinishGame(*game);
  EXPECT_EQ(ReadText(file), "6\n");
  EXPECT_TRUE(LinesStartingWith("Best level").empty());
}

TEST_F(BestLevelGame, AnExitWithTheLockStillTakenSaysSoInOneLine) {
  HeldLock other(file);
  PlayAGameEndingAt(6);
  FinishGame(*game);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(LinesStartingWith("Best level").size(), 1u);
  EXPECT_EQ(LinesStartingWith("Best level: 6 not saved (").size(), 1u);
}

struct DamagedBestLevelGame : BestLevelGame {
  DamagedBestLevelGame() {
    fs::create_directories(file.parent_path());
    WriteText(file, "12x\n");
  }
};

TEST_F(DamagedBestLevelGame, IsReportedOnceShowsNoBestAndIsReplacedOnlyByTheNextBest) {
  EXPECT_EQ(LinesStartingWith("Best level: ignoring").size(), 1u);
  Frames(2);
  EXPECT_FALSE(game->bestText->visible);
  PlayAGameEndingAt(0);
  EXPECT_EQ(ReadText(file), "12x\n");
  PlayAGameEndingAt(1);
  EXPECT_EQ(ReadText(file), "1\n");
  EXPECT_EQ(game->bestText->label.text, "Best 1");
  EXPECT_EQ(LinesStartingWith("Best level").size(), 1u);
}

struct StoredBestLevelGame : BestLevelGame {
  StoredBestLevelGame() {
    fs::create_directories(file.parent_path());
    WriteText(file, "42\n");
  }
};

TEST_F(StoredBestLevelGame, IsShownFromTheTitleScreenOn) {
  EXPECT_TRUE(game->bestText->visible);
  EXPECT_EQ(game->bestText->label.text, "Best 42");
  EXPECT_TRUE(LinesStartingWith("Best level").empty());
}

// A child process saves, and is killed with SIGKILL at a chosen moment or at a random one; the
// file must then hold a whole value every time.
class KilledWhileSaving : public ::testing::Test {
 protected:
  TempFolder folder;
  fs::path file = folder.path / "best-level";

  // Runs save in a child and waits for it; true when the child died of SIGKILL.
  template <typename Save>
  bool KilledChild(Save save, int killAfterMicroseconds = -1) {
    const pid_t child = fork();
    if (child == 0) {
      save();
      _exit(0);
    }
    if (killAfterMicroseconds >= 0) {
      usleep(static_cast<useconds_t>(killAfterMicroseconds));
      kill(child, SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  }
  // Leftover temporary files of killed writers.
  int TemporaryFiles() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder.path))
      count += entry.path() != file && entry.path().extension() != ".lock";
    return count;
  }
};

TEST_F(KilledWhileSaving, BetweenWriteAndRenameTheOldValueStaysAfterRenameTheNewOneIsThere) {
  WriteText(file, "3\n");
  const auto saveKillingAt = [this](platform::EReplaceStage killAt) {
    return [this, killAt] {
      BestLevel store = LoadBestLevel(file.string());
      RecordBestLevel(store, 17, [killAt](platform::EReplaceStage stage) {
        if (stage == killAt) raise(SIGKILL);
      });
    };
  };

  ASSERT_TRUE(KilledChild(saveKillingAt(platform::EReplaceStage::Written)));
  EXPECT_EQ(ReadText(file), "3\n");
  EXPECT_EQ(TemporaryFiles(), 1);  // the written temporary file, never renamed
  std::printf("killed between write and rename: the file holds \"3\\n\"\n");

  ASSERT_TRUE(KilledChild(saveKillingAt(platform::EReplaceStage::Renamed)));
  EXPECT_EQ(ReadText(file), "17\n");
  std::printf("killed between rename and the next write: the file holds \"17\\n\"\n");

  // The next game, run after the crashes, reads the new value and saves over it as usual.
  CapturedLines lines;
  BestLevel store = LoadBestLevel(file.string());
  EXPECT_EQ(store.best, 17);
  EXPECT_TRUE(RecordBestLevel(store, 18));
  EXPECT_EQ(ReadText(file), "18\n");
  EXPECT_EQ(lines.Count(), 0u);
  EXPECT_EQ(TemporaryFiles(), 0);  // the dead writer's file went with the next save
}

TEST_F(KilledWhileSaving, AtRandomMomentsTheFileAlwaysHoldsAWholeValue) {
  WriteText(file, "1\n");
  // Values of one to three digits, so that a file cut short or mixed from two would show. The
  // replacement itself, as a save makes it: a save proper writes only values above the file's.
  const auto saveForever = [this] {
    for (int64_t level = 2;; level = level % 100 + 1) {
      platform::ReplaceFileAtomically(file.string(), FormatBestLevel(level));
    }
  };
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> delay(0, 20'000);
  int kills = 0;
  for (int round = 0; round < 40; ++round) {
    ASSERT_TRUE(KilledChild(saveForever, delay(random)));
    ++kills;
    const std::optional<std::string> text = ReadText(file);
    ASSERT_TRUE(text.has_value());
    ASSERT_TRUE(ParseBestLevel(*text).has_value()) << "round " << round << ": \"" << *text << "\"";
  }
  std::printf(
      "%d random kills while saving: each time the file held a whole value (last \"%s\"), "
      "%d temporary files left\n",
      kills, ReadText(file)->substr(0, ReadText(file)->size() - 1).c_str(), TemporaryFiles());
}

}  // namespace
