// Small files that must survive a crash. A file is replaced by writing a temporary file in the
// same folder, flushing it to disk, renaming it over the old one and flushing the folder, so at
// every instant the path holds either the whole old or the whole new content.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace platform {

enum class EReadOutcome { Read, Missing, Failed };

struct SmallFile {
  EReadOutcome outcome = EReadOutcome::Missing;
  std::string text;   // the content when Read; at most limit + 1 bytes
  std::string error;  // the system's message when Failed
};

// Reads at most limit + 1 bytes, so that a caller can tell a file longer than limit. Missing: no
// file at that path; Failed: there is one, or something else, that cannot be read.
SmallFile ReadSmallFile(const std::string& path, size_t limit);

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

// The folder part of path: everything before its last '/', "." when it has none.
std::string FolderOf(const std::string& path);

}  // namespace platform
