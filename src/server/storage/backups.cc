#include "server/storage/backups.h"

#include <algorithm>
#include <vector>

#include "server/storage/data_dir.h"
#include "server/storage/json_check.h"
#include "server/storage/whole_file.h"

namespace vorbelune {
namespace {

constexpr std::string_view jsonSuffix = ".json";

void trimBackups(Platform& platform, const std::string& folder, std::string_view base) {
  std::vector<std::string> names;
  if (MaybeError unlisted = platform.listDirectory(folder, &names)) return;
  std::vector<std::string> backups;
  for (const std::string& name : names) {
    if (isBackupName(name, base)) backups.push_back(joinPath({folder, name}));
  }
  if (backups.size() <= keptBackups) return;
  // Dated names sort by date, so the oldest come first.
  std::sort(backups.begin(), backups.end());
  // One that can't be deleted now is tried again after the next save.
  for (std::size_t i = 0; i < backups.size() - keptBackups; ++i) (void)platform.remove(backups[i]);
}

}  // namespace

std::string backupBase(std::string_view dataFile) {
  if (dataFile.ends_with(jsonSuffix)) dataFile.remove_suffix(jsonSuffix.size());
  return std::string(dataFile);
}

bool isBackupName(std::string_view name, std::string_view base) {
  return name.size() >= base.size() + 1 + jsonSuffix.size() && name.starts_with(base) &&
         name[base.size()] == '-' && name.ends_with(jsonSuffix);
}

void keepDailyBackup(Platform& platform, const std::string& saveFile,
                     const std::string& backupsFolder, std::string_view base,
                     std::string_view date) {
  const std::string backup =
      joinPath({backupsFolder, std::string(base) + "-" + std::string(date) + std::string(jsonSuffix)});
  // Only a backup known to be missing is made: one that exists, or that can't
  // be looked at, is left alone. Looked for first, since on every save of a day
  // but the first it exists and the previous document need not be read at all.
  PathKind kind;
  MaybeError lookup = platform.pathKind(backup, &kind);
  if (!lookup || lookup->kind != Error::Kind::notFound) return;

  std::string previous;
  if (MaybeError unreadable = platform.readFile(saveFile, &previous)) return;
  if (!validJson(previous)) return;

  if (MaybeError not_made = createFolderTree(platform, backupsFolder)) return;
  // A cut-off copy would pass for the day's backup and push a whole one out:
  // writeWholeFile removes it.
  if (MaybeError failed = writeWholeFile(platform, backup, previous, 0600, Flush::no)) return;
  trimBackups(platform, backupsFolder, base);
}

}  // namespace vorbelune
