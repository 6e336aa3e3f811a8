#include "platform/base/file_store.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// The file system keeps a rename only once the folder that holds the name is on disk too.
std::string SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure("open " + folder);
  if (fsync(fd) != 0) {
    CloseKeepingErrno(fd);
    return Failure("flush " + folder);
  }
  close(fd);
  return {};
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

}  // namespace

SmallFile ReadSmallFile(const std::string& path, size_t limit) {
  SmallFile file;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // A file under a folder that is not one does not exist either.
    const bool missing = errno == ENOENT || errno == ENOTDIR;
    file.outcome = missing ? EReadOutcome::Missing : EReadOutcome::Failed;
    if (file.outcome == EReadOutcome::Failed) file.error = std::strerror(errno);
    return file;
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
  std::string temp = path + ".XXXXXX";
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

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace platform
