// The same crash-safe rules with Win32's calls: the temporary file is flushed (FlushFileBuffers)
// and moved over the old one with MoveFileExW's write-through, which also keeps the move on disk,
// so there is no folder to flush. Paths are UTF-8 and go to the wide calls, so that any folder
// name works; both '\' and '/' separate folders.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "platform/base/file_store.hpp"

namespace platform {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(const wchar_t* wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), size, nullptr, nullptr);
  utf8.resize(static_cast<size_t>(size - 1));
  return utf8;
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD size = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&text), 0,
      nullptr);
  std::string message = size > 0 ? Utf8(text) : "error " + std::to_string(code);
  LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

std::string Failure(const std::string& what, DWORD code = GetLastError()) {
  return what + ": " + SystemMessage(code);
}

size_t LastSeparator(const std::string& path) {
  return path.find_last_of("/\\");
}

std::string BaseName(const std::string& path) {
  const size_t slash = LastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Our temporary names: base, kTemporaryInfix and six letters or digits, as the Linux build makes
// them; a file of the player's beside it never has that form.
constexpr std::string_view kNameLetters =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kSuffix = 6;

bool IsTemporaryName(std::string_view name, std::string_view base) {
  const size_t prefix = base.size() + kTemporaryInfix.size();
  if (name.size() != prefix + kSuffix || name.substr(0, base.size()) != base) return false;
  if (name.substr(base.size(), kTemporaryInfix.size()) != kTemporaryInfix) return false;
  return name.substr(prefix).find_first_not_of(kNameLetters) == std::string_view::npos;
}

std::string RandomSuffix() {
  static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(GetCurrentProcessId()));
  std::uniform_int_distribution<size_t> pick(0, kNameLetters.size() - 1);
  std::string suffix;
  for (size_t i = 0; i < kSuffix; ++i) suffix += kNameLetters[pick(random)];
  return suffix;
}

bool WriteAll(HANDLE file, std::string_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!WriteFile(file, text.data(), chunk, &written, nullptr) || written == 0) return false;
    text.remove_prefix(written);
  }
  return true;
}

// Creates a temporary file of a name no other writer has; INVALID_HANDLE_VALUE when it cannot.
HANDLE CreateTemporary(const std::string& path, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp.assign(path).append(kTemporaryInfix).append(RandomSuffix());
    const HANDLE file = CreateFileW(Wide(temp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

std::string WriteTemporary(HANDLE file, const std::string& temp, std::string_view text) {
  std::string error;
  if (!WriteAll(file, text)) {
    error = Failure("write " + temp);
  } else if (!FlushFileBuffers(file)) {
    error = Failure("flush " + temp);
  }
  const DWORD code = GetLastError();
  if (!CloseHandle(file) && error.empty()) return Failure("close " + temp);
  SetLastError(code);
  return error;
}

// Another program reading the old file (a virus scanner, a backup, an indexer) may hold it open
// without sharing its deletion for a moment; the move then fails with a sharing violation or a
// denied access, and succeeds when tried again a little later.
bool IsPassingConflict(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
         code == ERROR_LOCK_VIOLATION;
}

constexpr auto kMoveRetryFor = std::chrono::seconds(2);
constexpr auto kMoveRetryPause = std::chrono::milliseconds(10);

DWORD MoveOver(const std::wstring& from, const std::wstring& to) {
  const auto giveUp = std::chrono::steady_clock::now() + kMoveRetryFor;
  for (;;) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return ERROR_SUCCESS;
    const DWORD code = GetLastError();
    if (!IsPassingConflict(code) || std::chrono::steady_clock::now() >= giveUp) return code;
    std::this_thread::sleep_for(kMoveRetryPause);
  }
}

int (*folderFlush)(int fd) = nullptr;  // unused here: the move is written through

}  // namespace

SmallFile ReadSmallFile(const std::string& path, size_t limit) {
  SmallFile file;
  const std::wstring wide = Wide(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return {.outcome = EReadOutcome::NotAFile, .text = {}, .error = "a folder, not a file"};
  const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    const bool missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    file.outcome = missing ? EReadOutcome::Missing : EReadOutcome::Failed;
    if (!missing) file.error = SystemMessage(code);
    return file;
  }
  // A device or a pipe under that name is never read: it could block for ever.
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    CloseHandle(handle);
    return {.outcome = EReadOutcome::NotAFile, .text = {}, .error = "not a regular file"};
  }
  file.text.resize(limit + 1);
  size_t size = 0;
  while (size < file.text.size()) {
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(file.text.size() - size, 1 << 20));
    if (!ReadFile(handle, file.text.data() + size, want, &got, nullptr)) {
      file.outcome = EReadOutcome::Failed;
      file.error = SystemMessage(GetLastError());
      CloseHandle(handle);
      file.text.clear();
      return file;
    }
    if (got == 0) break;
    size += got;
  }
  CloseHandle(handle);
  file.text.resize(size);
  file.outcome = EReadOutcome::Read;
  return file;
}

std::string FollowLinks(const std::string& path, std::string&) {
  // MoveFileExW replaces a link's target file, not the link, only when asked through the link's
  // own handle; Windows players seldom link a game's state, so the path is used as it is.
  return path;
}

ELockOutcome FileLock::Acquire(const std::string& lockPath, int timeoutMs, std::string& error) {
  const HANDLE handle = CreateFileW(Wide(lockPath).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = Failure("open " + lockPath);
    return ELockOutcome::Failed;
  }
  // Polled rather than waited for, so that a stopped copy holding the lock cannot freeze the game.
  constexpr auto kPoll = std::chrono::milliseconds(5);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    OVERLAPPED whole{};
    if (LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                   MAXDWORD, &whole))
      break;
    const DWORD code = GetLastError();
    const bool busy = code == ERROR_LOCK_VIOLATION;
    if (!busy || timeoutMs <= 0 || std::chrono::steady_clock::now() >= giveUp) {
      error = busy ? lockPath + ": held by another process" : Failure("lock " + lockPath, code);
      CloseHandle(handle);
      return busy ? ELockOutcome::Busy : ELockOutcome::Failed;
    }
    std::this_thread::sleep_for(kPoll);
  }
  // A kernel handle's value always fits in 32 bits, so the descriptor's field holds it.
  fd_ = static_cast<int>(reinterpret_cast<intptr_t>(handle));
  return ELockOutcome::Held;
}

FileLock::~FileLock() {
  // Closing the handle releases the lock.
  if (fd_ != -1) CloseHandle(reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd_)));
}

int RemoveLeftoverTemporaries(const std::string& path) {
  const std::string folder = FolderOf(path);
  const std::string base = BaseName(path);
  WIN32_FIND_DATAW entry{};
  const HANDLE search = FindFirstFileW(Wide(folder + "\\" + base + ".*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int removed = 0;
  do {
    const std::string name = Utf8(entry.cFileName);
    const DWORD notPlain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
    if (!IsTemporaryName(name, base) || (entry.dwFileAttributes & notPlain) != 0) continue;
    if (DeleteFileW(Wide(folder + "\\" + name).c_str())) ++removed;
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return removed;
}

std::string MakeFolders(const std::string& folder) {
  // From the first separator after the root (a drive's "C:\" or a share's "\\server\share\").
  size_t start = 0;
  if (folder.size() >= 2 && (folder[0] == '\\' || folder[0] == '/') &&
      (folder[1] == '\\' || folder[1] == '/')) {
    const size_t server = folder.find_first_of("/\\", 2);
    start = server == std::string::npos ? folder.size() : folder.find_first_of("/\\", server + 1);
  } else if (folder.size() >= 2 && folder[1] == ':') {
    start = 2;
  }
  for (size_t end = folder.find_first_of("/\\", start + 1);;
       end = folder.find_first_of("/\\", end + 1)) {
    const std::string part = folder.substr(0, end);
    if (!CreateDirectoryW(Wide(part).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
      return Failure("make " + part);
    if (end == std::string::npos) break;
  }
  const DWORD attributes = GetFileAttributesW(Wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return Failure(folder);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Failure(folder, ERROR_DIRECTORY);
  return {};
}

std::string ReplaceFileAtomically(const std::string& path, std::string_view text,
                                  const ReplaceHook& hook) {
  std::string temp;
  const HANDLE file = CreateTemporary(path, temp);
  if (file == INVALID_HANDLE_VALUE) return Failure("create a file in " + FolderOf(path));
  if (std::string error = WriteTemporary(file, temp, text); !error.empty()) {
    DeleteFileW(Wide(temp).c_str());
    return error;
  }
  if (hook) hook(EReplaceStage::Written);
  if (const DWORD code = MoveOver(Wide(temp), Wide(path)); code != ERROR_SUCCESS) {
    DeleteFileW(Wide(temp).c_str());
    return Failure("rename " + temp + " to " + path, code);
  }
  if (hook) hook(EReplaceStage::Renamed);
  return {};
}

void SetFolderFlushForTesting(int (*flush)(int fd)) {
  folderFlush = flush;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = LastSeparator(path);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return path.substr(0, 1);
  if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, slash);
}

}  // namespace platform
