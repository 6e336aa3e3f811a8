// The highest level reached, kept across runs in the file the entry point names as one decimal
// number and a line end. The file is replaced whole (see platform/base/file_store.hpp) and only
// when a game ends above the best; a damaged file is reported, ignored and left alone
// until a new best replaces it. A failure to save is reported once, and the game plays on.
// No save ever waits for another copy's lock in a frame: a best that finds the lock taken stays
// pending, shown at once, and is tried again in later frames and once more at exit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/file_store.hpp"

namespace coilrun {

struct BestLevel {
  std::string path;                // the file; empty when the best level is not kept on disk
  std::optional<int64_t> best;     // 0 to 100, absent until there is a best
  bool saving = true;              // false after a failed save: reported once, not tried again
  std::optional<int64_t> pending;  // a best not yet saved: another copy held the lock
  float retryIn = 0.0f;            // seconds of frames until pending is tried again
};

// A level as the file holds it: digits and one line end, at most 100; anything else is absent.
std::optional<int64_t> ParseBestLevel(std::string_view text);
// The file's text for a level.
std::string FormatBestLevel(int64_t level);

// Reads the file at path. A missing file means no best; a damaged or unreadable one is reported
// on stdout and means no best; something that is no regular file (a FIFO, a device) is reported,
// means no best and is never replaced. An empty path reads nothing.
BestLevel LoadBestLevel(std::string path);

// At the end of a game: when level is above the best (above 0 with no best yet), it becomes the
// best and is saved, unless another copy of the game has saved as much or more since; that
// value then becomes the best, and the file stays as it is. Returns whether the best changed.
// The lock is tried once, without waiting: when another copy holds it, level becomes the pending
// level (replacing a lower one still pending) for RetryPendingBestLevel. hook reaches the file
// replacement, for crash tests.
bool RecordBestLevel(BestLevel& store, int64_t level, const platform::ReplaceHook& hook = {});

// Another copy of the game has kept level (found after a save, where the storage answers later):
// it becomes the best when it is higher. Returns whether the best changed.
bool AdoptBestLevel(BestLevel& store, int64_t level);

// Once a frame, with the frame's time: while a level is pending, tries the lock again without
// waiting, every tenth of a second of frames, and saves as RecordBestLevel does. Returns whether
// the best changed (another copy saved more meanwhile), which the caller then shows. With nothing
// pending it returns at once, without a system call or an allocation.
bool RetryPendingBestLevel(BestLevel& store, float elapsedSeconds);
// Seconds of frames until the pending level is tried again; infinity with nothing pending.
float SecondsToRetry(const BestLevel& store);

// At exit: a pending level is tried once more, waiting at most a second for the lock; when it
// is still taken (or the save fails), one line says the level was not saved.
void SavePendingBestLevelAtExit(BestLevel& store);

}  // namespace coilrun
