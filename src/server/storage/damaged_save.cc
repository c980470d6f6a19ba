/*
 * Moves a damaged save file into the backups folder and limits how many such files stay there. The
 * folder is made if needed, the file renamed into it, the folder flushed and the oldest names
 * trimmed, each step only when the one before succeeded. Trimming chooses by name pattern, so the
 * ".json" backups that share the folder are left alone.
 */
#include "server/storage/damaged_save.h"

#include <algorithm>
#include <vector>

#include "server/storage/data_dir.h"

namespace vorbelune {
namespace {

constexpr std::string_view damagedSuffix = ".damaged";

void trimDamagedSaves(Platform& platform, const std::string& folder, std::string_view base) {
  std::vector<std::string> names;
  if (MaybeError unlisted = platform.listDirectory(folder, &names)) return;
  std::erase_if(names, [base](const std::string& name) { return !isDamagedSaveName(name, base); });
  // Also keeps the unsigned subtraction below from wrapping round. With seven names, the loop
  // removes indexes 0 and 1.
  if (names.size() <= keptDamagedSaves) return;
  std::sort(names.begin(), names.end());
  // One that can't be deleted now is tried again after the next damaged save.
  for (std::size_t i = 0; i < names.size() - keptDamagedSaves; ++i) (void)platform.remove(joinPath({folder, names[i]}));
}

}  // namespace

std::string damagedSaveName(std::string_view base, std::string_view date, std::int64_t nanos) {
  return std::string(base) + "-" + std::string(date) + "-" + std::to_string(nanos) + std::string(damagedSuffix);
}

bool isDamagedSaveName(std::string_view name, std::string_view base) {
  // Strictly longer, so that some text stands between hyphen and suffix: with base "save", the 13
  // characters of "save-.damaged" are refused.
  return name.size() > base.size() + 1 + damagedSuffix.size() && name.starts_with(base) && name[base.size()] == '-' &&
         name.ends_with(damagedSuffix);
}

void keepDamagedSave(Platform& platform, const std::string& saveFile, const std::string& backupsFolder,
                     std::string_view base, std::string_view date) {
  PathKind kind;
  // Asked before the folder is made, as afterwards a new folder looks like an old one. Any error
  // but notFound counts as not new, and the folder then stays.
  const MaybeError folder_missing = platform.pathKind(backupsFolder, &kind);
  const bool making_folder = folder_missing && folder_missing->kind == Error::Kind::notFound;
  if (MaybeError not_made = createFolderTree(platform, backupsFolder)) return;
  const std::string kept = joinPath({backupsFolder, damagedSaveName(base, date, platform.nowNanos())});
  if (platform.rename(saveFile, kept)) {
    if (making_folder) (void)platform.remove(backupsFolder);  // empty: made a moment ago for this
    return;
  }
  // Before the save goes on to put the new document in its place.
  if (MaybeError unflushed = platform.syncDirectory(backupsFolder)) return;
  // Older files go only once the flush has succeeded.
  trimDamagedSaves(platform, backupsFolder, base);
}

}  // namespace vorbelune
