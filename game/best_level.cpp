#include "game/best_level.hpp"

#include <charconv>
#include <limits>

#include "platform/base/diag.hpp"

namespace coilrun {
namespace {

constexpr int64_t kHighestLevel = 100;
constexpr size_t kLongestFile = 8;     // "100\n" and room for leading zeros
constexpr float kRetrySeconds = 0.1f;  // between tries of a pending level in the frames
constexpr int kExitLockWaitMs = 1000;  // the window is gone by then: nobody sees the wait

void ReportDamaged(const std::string& path, std::string_view why) {
  platform::PrintLine("Best level: ignoring " + path + " (" + std::string(why) +
                      "); starting with no best");
}

void ReportNotSaving(std::string_view error) {
  platform::PrintLine("Best level: cannot save it (" + std::string(error) +
                      "); playing on without saving");
}

}  // namespace

std::optional<int64_t> ParseBestLevel(std::string_view text) {
  // Without its line end the file may have been cut short: "1" of "12\n".
  if (text.size() < 2 || text.back() != '\n') return std::nullopt;
  const std::string_view digits = text.substr(0, text.size() - 1);
  if (digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  int64_t level = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (level > kHighestLevel) return std::nullopt;
  return level;
}

std::string FormatBestLevel(int64_t level) {
  return std::to_string(level) + "\n";
}

BestLevel LoadBestLevel(std::string path) {
  BestLevel store{.path = std::move(path),
                  .best = std::nullopt,
                  .saving = true,
                  .pending = std::nullopt,
                  .retryIn = 0.0f};
  if (store.path.empty()) return store;
  const platform::SmallFile file = platform::ReadSmallFile(store.path, kLongestFile);
  switch (file.outcome) {
    case platform::EReadOutcome::Missing:
      break;
    case platform::EReadOutcome::Failed:
      ReportDamaged(store.path, "cannot read it: " + file.error);
      break;
    case platform::EReadOutcome::NotAFile:
      // Whatever the player put there is theirs: it is neither read nor replaced.
      ReportDamaged(store.path, "cannot read it: " + file.error + "; it will not be replaced");
      store.saving = false;
      break;
    case platform::EReadOutcome::Read:
      store.best = ParseBestLevel(file.text);
      if (!store.best) ReportDamaged(store.path, "not a level from 0 to 100 and a line end");
      break;
  }
  return store;
}

namespace {

enum class ESaveOutcome { Saved, Kept, Busy, Failed };

struct SaveResult {
  ESaveOutcome outcome = ESaveOutcome::Failed;
  std::string error;            // when Busy or Failed
  std::optional<int64_t> kept;  // when Kept: the higher or equal level another copy saved
};

// Under the lock every copy of the game takes: the file is read again, so that a best another
// copy saved since start-up is never lowered, and only then replaced. The file is replaced where
// it really lives, so that a symbolic link to it stays a link. The lock is waited for at most
// lockWaitMs (0: not at all).
SaveResult SaveUnlessBeaten(const std::string& path, int64_t level, int lockWaitMs,
                            const platform::ReplaceHook& hook) {
  SaveResult result;
  const std::string target = platform::FollowLinks(path, result.error);
  if (!result.error.empty()) return result;
  result.error = platform::MakeFolders(platform::FolderOf(target));
  if (!result.error.empty()) return result;
  platform::FileLock lock;
  switch (lock.Acquire(target + ".lock", lockWaitMs, result.error)) {
    case platform::ELockOutcome::Held:
      break;
    case platform::ELockOutcome::Busy:
      result.outcome = ESaveOutcome::Busy;
      return result;
    case platform::ELockOutcome::Failed:
      return result;
  }
  platform::RemoveLeftoverTemporaries(target);
  const platform::SmallFile file = platform::ReadSmallFile(target, kLongestFile);
  if (file.outcome == platform::EReadOutcome::NotAFile) {
    result.error = target + " is " + file.error;
    return result;
  }
  const std::optional<int64_t> stored =
      file.outcome == platform::EReadOutcome::Read ? ParseBestLevel(file.text) : std::nullopt;
  if (stored && *stored >= level) {
    result.outcome = ESaveOutcome::Kept;
    result.kept = stored;
    return result;
  }
  result.error = platform::ReplaceFileAtomically(target, FormatBestLevel(level), hook);
  if (result.error.empty()) result.outcome = ESaveOutcome::Saved;
  return result;
}

// One try at saving the pending level. A taken lock keeps it pending; anything else settles it:
// saved, kept below another copy's best (which becomes the best), or failed (reported once, and
// no more saving). Returns whether the best changed.
bool TryPendingLevel(BestLevel& store, const platform::ReplaceHook& hook) {
  store.retryIn = kRetrySeconds;
  const SaveResult saved = SaveUnlessBeaten(store.path, *store.pending, 0, hook);
  if (saved.outcome == ESaveOutcome::Busy) return false;
  store.pending.reset();
  if (saved.outcome == ESaveOutcome::Failed) {
    ReportNotSaving(saved.error);
    store.saving = false;
    return false;
  }
  if (saved.outcome == ESaveOutcome::Kept && *saved.kept > store.best.value_or(0)) {
    store.best = saved.kept;
    return true;
  }
  return false;
}

}  // namespace

bool RecordBestLevel(BestLevel& store, int64_t level, const platform::ReplaceHook& hook) {
  if (level <= store.best.value_or(0)) return false;
  store.best = level;
  if (store.path.empty() || !store.saving) return true;
  store.pending = level;
  TryPendingLevel(store, hook);
  return true;
}

bool AdoptBestLevel(BestLevel& store, int64_t level) {
  if (level < 0 || level > kHighestLevel || level <= store.best.value_or(-1)) return false;
  store.best = level;
  if (store.pending && *store.pending <= level) store.pending.reset();  // nothing left to save
  return true;
}

bool RetryPendingBestLevel(BestLevel& store, float elapsedSeconds) {
  if (!store.pending) return false;
  store.retryIn -= elapsedSeconds;
  if (store.retryIn > 0.0f) return false;
  return TryPendingLevel(store, {});
}

float SecondsToRetry(const BestLevel& store) {
  return store.pending ? store.retryIn : std::numeric_limits<float>::infinity();
}

void SavePendingBestLevelAtExit(BestLevel& store) {
  if (!store.pending) return;
  const int64_t level = *store.pending;
  store.pending.reset();
  const SaveResult saved = SaveUnlessBeaten(store.path, level, kExitLockWaitMs, {});
  if (saved.outcome == ESaveOutcome::Busy || saved.outcome == ESaveOutcome::Failed) {
    platform::PrintLine("Best level: " + std::to_string(level) + " not saved (" + saved.error +
                        ")");
  }
}

}  // namespace coilrun
