#include "server/storage/backups.h"

#include <algorithm>
#include <vector>

#include "server/storage/data_dir.h"
#include "server/storage/json_check.h"

namespace vorbelune {
namespace {

constexpr std::string_view jsonSuffix = ".json";

MaybeError writeBackup(Platform& platform, const std::string& path, std::string_view document) {
  std::unique_ptr<WritableFile> file;
  if (MaybeError error = platform.openWritable(path, 0644, /*exclusive=*/false, &file)) return error;
  MaybeError error = file->append(document);
  file->close();
  return error;
}

void trimBackups(Platform& platform, const std::string& folder, std::string_view base) {
  std::vector<std::string> names;
  if (platform.listDirectory(folder, &names)) return;
  std::vector<std::string> backups;
  for (const std::string& name : names) {
    if (isBackupName(name, base)) backups.push_back(joinPath({folder, name}));
  }
  if (backups.size() <= keptBackups) return;
  // Dated names sort by date, so the oldest come first.
  std::sort(backups.begin(), backups.end());
  for (std::size_t i = 0; i < backups.size() - keptBackups; ++i) platform.remove(backups[i]);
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
  std::string previous;
  if (platform.readFile(saveFile, &previous) || !validJson(previous)) return;

  const std::string backup =
      joinPath({backupsFolder, std::string(base) + "-" + std::string(date) + std::string(jsonSuffix)});
  // Only a backup known to be missing is made: one that exists, or that can't
  // be looked at, is left alone.
  PathKind kind;
  MaybeError lookup = platform.pathKind(backup, &kind);
  if (!lookup || lookup->kind != Error::Kind::notFound) return;

  if (createFolderTree(platform, backupsFolder)) return;
  if (writeBackup(platform, backup, previous)) {
    // A cut-off copy would pass for the day's backup and push a whole one out.
    platform.remove(backup);
    return;
  }
  trimBackups(platform, backupsFolder, base);
}

}  // namespace vorbelune
