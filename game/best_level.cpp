#include "game/best_level.hpp"

#include <charconv>

#include "platform/base/diag.hpp"

namespace coilrun {
namespace {

constexpr int64_t kHighestLevel = 100;
constexpr size_t kLongestFile = 8;  // "100\n" and room for leading zeros
constexpr int kLockWaitMs = 500;    // another copy holds the lock for one small write at most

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
  BestLevel store{.path = std::move(path), .best = std::nullopt, .saving = true};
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

struct SaveResult {
  std::string error;            // empty when the file now holds level or more
  std::optional<int64_t> kept;  // the higher or equal level another copy saved meanwhile
};

// Under the lock every copy of the game takes: the file is read again, so that a best another
// copy saved since start-up is never lowered, and only then replaced. The file is replaced where
// it really lives, so that a symbolic link to it stays a link.
SaveResult SaveUnlessBeaten(const std::string& path, int64_t level,
                            const platform::ReplaceHook& hook) {
  SaveResult result;
  const std::string target = platform::FollowLinks(path, result.error);
  if (!result.error.empty()) return result;
  result.error = platform::MakeFolders(platform::FolderOf(target));
  if (!result.error.empty()) return result;
  platform::FileLock lock;
  if (!lock.Acquire(target + ".lock", kLockWaitMs, result.error)) return result;
  platform::RemoveLeftoverTemporaries(target);
  const platform::SmallFile file = platform::ReadSmallFile(target, kLongestFile);
  if (file.outcome == platform::EReadOutcome::NotAFile) {
    result.error = target + " is " + file.error;
    return result;
  }
  const std::optional<int64_t> stored =
      file.outcome == platform::EReadOutcome::Read ? ParseBestLevel(file.text) : std::nullopt;
  if (stored && *stored >= level) {
    result.kept = stored;
    return result;
  }
  result.error = platform::ReplaceFileAtomically(target, FormatBestLevel(level), hook);
  return result;
}

}  // namespace

bool RecordBestLevel(BestLevel& store, int64_t level, const platform::ReplaceHook& hook) {
  if (level <= store.best.value_or(0)) return false;
  store.best = level;
  if (store.path.empty() || !store.saving) return true;
  const SaveResult saved = SaveUnlessBeaten(store.path, level, hook);
  if (saved.kept) store.best = saved.kept;
  if (!saved.error.empty()) {
    ReportNotSaving(saved.error);
    store.saving = false;
  }
  return true;
}

bool AdoptBestLevel(BestLevel& store, int64_t level) {
  if (level < 0 || level > kHighestLevel || level <= store.best.value_or(-1)) return false;
  store.best = level;
  return true;
}

}  // namespace coilrun
