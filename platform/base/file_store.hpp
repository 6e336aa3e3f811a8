// Small files that must survive a crash. A file is replaced by writing a temporary file in the
// same folder, flushing it to disk, renaming it over the old one and flushing the folder, so at
// every instant the path holds either the whole old or the whole new content.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class EReadOutcome { Read, Missing, Failed, NotAFile };

struct SmallFile {
  EReadOutcome outcome = EReadOutcome::Missing;
  std::string text;   // the content when Read; at most limit + 1 bytes
  std::string error;  // the system's message when Failed
};

// Reads at most limit + 1 bytes, so that a caller can tell a file longer than limit. Missing: no
// file at that path; NotAFile: a folder, FIFO, device or socket, which is never opened for
// reading (a FIFO with no writer would block for ever, a terminal would become ours); Failed: a
// file that cannot be read.
SmallFile ReadSmallFile(const std::string& path, size_t limit);

// The path that symbolic links at path lead to, link by link (at most 40), so that a file can be
// replaced where it really lives and the links keep pointing at it. The last path need not exist.
// Returns path itself when it is no link, and empty with error filled when the links loop.
std::string FollowLinks(const std::string& path, std::string& error);

// What FileLock::Acquire came to: the lock is ours, another holder has it (try again later), or
// the lock file cannot be opened or locked at all.
enum class ELockOutcome { Held, Busy, Failed };

// An exclusive advisory lock (flock) on a lock file, held while the object lives. Writers that
// read, compare and replace a file under it see each other's results instead of racing.
class FileLock {
 public:
  // Creates the lock file when missing and tries for the lock: once, without waiting, when
  // timeoutMs is 0, else polling for at most timeoutMs. When the lock is not held, error names
  // the holder (Busy) or the failing operation (Failed).
  ELockOutcome Acquire(const std::string& lockPath, int timeoutMs, std::string& error);
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_ = -1;
};

// The temporary file ReplaceFileAtomically(path) writes is named path plus this and six letters
// or digits (best-level.coilrun-save-Ab3xZ9): a name no person or other program would choose.
inline constexpr std::string_view kTemporaryInfix = ".coilrun-save-";

// Removes the temporary files that ReplaceFileAtomically(path) left behind when its process died:
// regular files named exactly like its own (path, kTemporaryInfix and six letters or digits), and
// nothing else. Only safe while every writer of path holds the same FileLock. Returns how many.
int RemoveLeftoverTemporaries(const std::string& path);

// Makes folder and any missing parents (mode 0700, as per-user state folders are). Returns an
// empty string, or the failing folder and the system's message.
std::string MakeFolders(const std::string& folder);

// The two moments a crash test stops the process at: the temporary file is written and flushed
// but not yet renamed, and the rename is done but the folder not yet flushed.
enum class EReplaceStage { Written, Renamed };
using ReplaceHook = std::function<void(EReplaceStage stage)>;

// Replaces path's content with text (see above); the folder must exist. Returns an empty string,
// or the failing operation and the system's message; the temporary file is removed on failure.
std::string ReplaceFileAtomically(const std::string& path, std::string_view text,
                                  const ReplaceHook& hook = {});

// The folder flush that ReplaceFileAtomically uses (fsync by default), replaceable by tests that
// need a file system which refuses it. Null restores the default.
void SetFolderFlushForTesting(int (*flush)(int fd));

// The folder part of path: everything before its last '/', "." when it has none.
std::string FolderOf(const std::string& path);

}  // namespace platform
