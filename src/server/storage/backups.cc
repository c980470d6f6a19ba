#include "server/storage/backups.h"

#include <algorithm>
#include <vector>

#include "server/storage/data_dir.h"
#include "server/storage/json_check.h"
#include "server/storage/known_files.h"
#include "server/storage/whole_file.h"

namespace vorbelune {
namespace {

constexpr std::string_view jsonSuffix = ".json";
constexpr std::string_view temporarySuffix = ".tmp";

bool isWholeBackup(Platform& platform, const std::string& path) {
  std::string bytes;
  return !platform.readPlainFile(path, &bytes) && validJson(bytes);
}

// Only whole backups count: a torn or empty one, a folder or a link of a
// backup's name is kept while it is newer than the oldest whole one kept, and
// deleted with the older ones. A temporary file left by a backup that a crash
// cut short is deleted too: no backup is being made while this runs.
void trimBackups(Platform& platform, const std::string& folder, std::string_view base) {
  std::vector<std::string> names;
  if (MaybeError unlisted = platform.listDirectory(folder, &names)) return;
  std::vector<std::string> backups;
  for (const std::string& name : names) {
    if (isBackupName(name, base)) backups.push_back(name);
    const std::string_view named = name;
    if (named.ends_with(temporarySuffix) &&
        isBackupName(named.substr(0, named.size() - temporarySuffix.size()), base)) {
      (void)platform.remove(joinPath({folder, name}));  // else tried again after the next backup
    }
  }
  // Dated names sort by date: the newest come first here.
  std::sort(backups.begin(), backups.end(), std::greater<>());
  std::size_t whole = 0;
  for (const std::string& name : backups) {
    const std::string path = joinPath({folder, name});
    // One that can't be deleted now is tried again after the next backup.
    if (whole == keptBackups) {
      (void)platform.remove(path);
    } else if (isWholeBackup(platform, path)) {
      ++whole;
    }
  }
}

}  // namespace

std::string backupBase(std::string_view dataFile) {
  if (dataFile.ends_with(jsonSuffix)) dataFile.remove_suffix(jsonSuffix.size());
  return std::string(dataFile);
}

bool isBackupName(std::string_view name, std::string_view base) {
  return name.size() >= base.size() + 1 + jsonSuffix.size() && name.starts_with(base) && name[base.size()] == '-' &&
         name.ends_with(jsonSuffix);
}

bool isBackupDate(std::string_view text) {
  if (text.size() != 10) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 4 || i == 7;
    if (hyphen ? text[i] != '-' : (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

std::string backupName(std::string_view base, std::string_view date) {
  return std::string(base) + "-" + std::string(date) + std::string(jsonSuffix);
}

void keepDailyBackup(Platform& platform, const std::string& backupsFolder, std::string_view base, std::string_view date,
                     const std::string& saveFile, std::string& previous) {
  const std::string backup = joinPath({backupsFolder, backupName(base, date)});
  // A whole backup of the day stays. One that is missing, empty, torn or a
  // link is made anew; one that can't be looked at (access denied), or a
  // folder, which no rename replaces, is left alone.
  if (knownWhole(platform, backup)) return;
  std::string existing;
  if (MaybeError unread = platform.readPlainFile(backup, &existing)) {
    if (unread->kind == Error::Kind::notPlainFile) {
      PathKind kind;
      if (!platform.pathKind(backup, &kind) && kind == PathKind::directory) return;
    } else if (unread->kind != Error::Kind::notFound) {
      return;
    }
  } else if (validJson(existing)) {
    rememberWhole(platform, backup);
    return;
  }
  if (previous.empty() && (platform.readFile(saveFile, &previous) || !validJson(previous))) return;

  PathKind kind;
  const MaybeError folder_missing = platform.pathKind(backupsFolder, &kind);
  const bool making_folder = folder_missing && folder_missing->kind == Error::Kind::notFound;
  if (MaybeError not_made = createFolderTree(platform, backupsFolder)) return;

  const std::string temporary = backup + std::string(temporarySuffix);
  bool made = !writeWholeFile(platform, temporary, previous, 0600);
  if (made && platform.rename(temporary, backup)) {
    (void)platform.remove(temporary);  // the backup failed already; this only gives the room back
    made = false;
  }
  if (!made) {
    // Only an empty folder goes: this one, made a moment ago for the backup.
    if (making_folder) (void)platform.remove(backupsFolder);
    return;
  }
  // Whole in place, but maybe not on the disk yet: the save still goes on, and
  // the next backup flushes the folder again.
  if (MaybeError unflushed = platform.syncDirectory(backupsFolder)) return;
  rememberWhole(platform, backup);
  trimBackups(platform, backupsFolder, base);
}

}  // namespace vorbelune
