#include "platform/base/file_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__EMSCRIPTEN__)
#include <emscripten/emscripten.h>
#endif

namespace platform {
namespace {

std::string Failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Closes fd without losing the errno of an earlier failure.
void CloseKeepingErrno(int fd) {
  const int saved = errno;
  close(fd);
  errno = saved;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

#if defined(__EMSCRIPTEN__)
// In the browser a folder on disk is a folder in IndexedDB: flushing it sends the file system's
// changes there (web/pre.js), after which a reload finds them.
int FlushToBrowserStorage(int fd) {
  const int result = fsync(fd);
  EM_ASM(if (Module.persistState) Module.persistState(););
  return result;
}
constexpr int (*kDefaultFolderFlush)(int fd) = FlushToBrowserStorage;
#else
constexpr int (*kDefaultFolderFlush)(int fd) = fsync;
#endif

int (*folderFlush)(int fd) = kDefaultFolderFlush;

// The file system keeps a rename only once the folder that holds the name is on disk too. Some
// file systems cannot flush a folder at all (EINVAL, ENOTSUP); the rename is then as safe as they
// make it, and the new content is in place, so that is no failed save.
std::string SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure("open " + folder);
  if (folderFlush(fd) != 0 && errno != EINVAL && errno != ENOTSUP) {
    CloseKeepingErrno(fd);
    return Failure("flush " + folder);
  }
  close(fd);
  return {};
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The names mkostemp makes of base + kTemporaryInfix + "XXXXXX".
bool IsTemporaryName(std::string_view name, std::string_view base) {
  constexpr size_t kSuffix = 6;
  const size_t prefix = base.size() + kTemporaryInfix.size();
  if (name.size() != prefix + kSuffix || name.substr(0, base.size()) != base) return false;
  if (name.substr(base.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
  const std::string_view suffix = name.substr(prefix);
  return suffix.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") ==
         std::string_view::npos;
}

std::string WriteTemporary(int fd, const std::string& temp, std::string_view text) {
  if (!WriteAll(fd, text)) {
    CloseKeepingErrno(fd);
    return Failure("write " + temp);
  }
  if (fsync(fd) != 0) {
    CloseKeepingErrno(fd);
    return Failure("flush " + temp);
  }
  if (close(fd) != 0) return Failure("close " + temp);
  return {};
}

SmallFile NotAFile(const struct stat& info) {
  return {.outcome = EReadOutcome::NotAFile,
          .text = {},
          .error = S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file"};
}

}  // namespace

SmallFile ReadSmallFile(const std::string& path, size_t limit) {
  SmallFile file;
  struct stat info {};
  if (stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return NotAFile(info);
  // Non-blocking and without taking a terminal, in case something took the file's place since
  // the stat; the fstat then turns it away before any read.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    // A file under a folder that is not one does not exist either.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    file.outcome = missing ? EReadOutcome::Missing : EReadOutcome::Failed;
    if (file.outcome == EReadOutcome::Failed) file.error = std::strerror(errno);
    return file;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return NotAFile(info);
  }
  file.text.resize(limit + 1);
  size_t size = 0;
  while (size < file.text.size()) {
    const ssize_t got = read(fd, file.text.data() + size, file.text.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      file.outcome = EReadOutcome::Failed;
      file.error = std::strerror(errno);
      close(fd);
      return file;
    }
    if (got == 0) break;
    size += static_cast<size_t>(got);
  }
  close(fd);
  file.text.resize(size);
  file.outcome = EReadOutcome::Read;
  return file;
}

std::string MakeFolders(const std::string& folder) {
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return Failure("make " + part);
    if (end == std::string::npos) break;
  }
  // EEXIST also covers a file of that name; only a folder will do.
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return Failure(folder);
  if (!S_ISDIR(info.st_mode)) {
    errno = ENOTDIR;
    return Failure(folder);
  }
  return {};
}

std::string ReplaceFileAtomically(const std::string& path, std::string_view text,
                                  const ReplaceHook& hook) {
  // A unique name per writer, so that two games saving at once never write into one file.
  std::string temp = path + std::string(kTemporaryInfix) + "XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return Failure("create a file in " + FolderOf(path));
  if (std::string error = WriteTemporary(fd, temp, text); !error.empty()) {
    unlink(temp.c_str());
    return error;
  }
  if (hook) hook(EReplaceStage::Written);
  if (rename(temp.c_str(), path.c_str()) != 0) {
    const std::string error = Failure("rename " + temp + " to " + path);
    unlink(temp.c_str());
    return error;
  }
  if (hook) hook(EReplaceStage::Renamed);
  return SyncFolder(FolderOf(path));
}

std::string FollowLinks(const std::string& path, std::string& error) {
  constexpr int kMostLinks = 40;  // the kernel's own limit
  std::string current = path;
  for (int links = 0; links <= kMostLinks; ++links) {
    struct stat info {};
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 255) + 1, '\0');
    const ssize_t size = readlink(current.c_str(), target.data(), target.size());
    if (size < 0 || static_cast<size_t>(size) >= target.size()) {
      error = size < 0 ? Failure("read the link " + current) : "the link " + current + " changed";
      return {};
    }
    target.resize(static_cast<size_t>(size));
    current = target.front() == '/' ? target : FolderOf(current) + "/" + target;
  }
  error = path + ": too many levels of symbolic links";
  return {};
}

ELockOutcome FileLock::Acquire(const std::string& lockPath, int timeoutMs, std::string& error) {
  fd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    error = Failure("open " + lockPath);
    return ELockOutcome::Failed;
  }
  // Polled rather than waited for, so that a stopped copy holding the lock cannot freeze the game.
  constexpr auto kPoll = std::chrono::milliseconds(5);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const bool busy = errno == EWOULDBLOCK;
    if (!busy || timeoutMs <= 0 || std::chrono::steady_clock::now() >= giveUp) {
      error = busy ? lockPath + ": held by another process" : Failure("lock " + lockPath);
      close(fd_);
      fd_ = -1;
      return busy ? ELockOutcome::Busy : ELockOutcome::Failed;
    }
    std::this_thread::sleep_for(kPoll);
  }
  return ELockOutcome::Held;
}

FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);  // closing the last descriptor releases the lock
}

int RemoveLeftoverTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseName(path);
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTemporaryName(entry->d_name, base)) continue;
    const std::string name = folder + "/" + entry->d_name;
    struct stat info {};
    if (lstat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode) && unlink(name.c_str()) == 0)
      ++removed;
  }
  closedir(dir);
  return removed;
}

void SetFolderFlushForTesting(int (*flush)(int fd)) {
  folderFlush = flush != nullptr ? flush : kDefaultFolderFlush;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
