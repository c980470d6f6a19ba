/*
 * Finds the dated backups in the backups folder and reads one back by its date. Listing takes the
 * date out of each file name, reads the whole file to learn its size and whether it is valid JSON,
 * and sorts the result. Reading goes the other way and builds the name from a checked date. Both
 * derive the folder and the base name in the same way, so a date that was listed leads back to the
 * same path.
 */
#include "server/storage/backup_list.h"

#include <algorithm>

#include "server/settings.h"
#include "server/storage/backups.h"
#include "server/storage/json_check.h"
#include "server/storage/store.h"

namespace vorbelune {
namespace {

std::string backupsFolderOf(const std::string& dataDir) { return joinPath({dataDir, backupsFolderName}); }

// The date in a dated backup's name, or nothing for any other name.
std::optional<std::string> dateOf(const std::string& name, std::string_view base) {
  // A name no longer than the base has nothing after it, and substr would throw when asked to
  // start past the end.
  if (name.size() <= base.size()) return std::nullopt;
  const std::string date = name.substr(base.size() + 1, std::string_view("YYYY-MM-DD").size());
  // Building the name again checks base, hyphen and suffix at once: with base "save",
  // "save-2024-01-05.json.tmp" yields a good date but differs from "save-2024-01-05.json".
  if (!isBackupDate(date) || name != backupName(base, date)) return std::nullopt;
  return date;
}

}  // namespace

MaybeError listBackups(Platform& platform, const std::string& dataDir, std::vector<BackupEntry>* backups) {
  backups->clear();
  const std::string folder = backupsFolderOf(dataDir);
  const std::string base = backupBase(settings::dataFile);
  std::vector<std::string> names;
  if (MaybeError unlisted = platform.listDirectory(folder, &names)) {
    // No folder, or a file in its place (which Windows answers with an error
    // of its own): no backups either way.
    PathKind kind;
    if (unlisted->kind == Error::Kind::notFound || (!platform.pathKind(folder, &kind) && kind == PathKind::file)) {
      return std::nullopt;
    }
    return unlisted;
  }
  for (const std::string& name : names) {
    const std::optional<std::string> date = dateOf(name, base);
    if (!date) continue;
    std::string bytes;
    if (MaybeError unread = platform.readPlainFile(joinPath({folder, name}), &bytes)) continue;
    backups->push_back(BackupEntry{*date, bytes.size(), validJson(bytes)});
  }
  // Dates of this fixed form sort as text in calendar order, so the greater string is the later
  // day.
  std::sort(backups->begin(), backups->end(),
            [](const BackupEntry& a, const BackupEntry& b) { return a.date > b.date; });
  return std::nullopt;
}

MaybeError readBackup(Platform& platform, const std::string& dataDir, std::string_view date, std::string* bytes) {
  if (!isBackupDate(date)) return Error{Error::Kind::notFound, "read backup: not a backup date"};
  const std::string path = joinPath({backupsFolderOf(dataDir), backupName(backupBase(settings::dataFile), date)});
  MaybeError error = platform.readPlainFile(path, bytes);
  if (error && error->kind == Error::Kind::notPlainFile) error->kind = Error::Kind::notFound;
  return error;
}

}  // namespace vorbelune
