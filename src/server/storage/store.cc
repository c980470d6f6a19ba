// The save document is never written in place. It goes to a temporary twin
// first, onto the disk, and then replaces the save file in one rename, so that a
// failed or interrupted save leaves the previous one whole; the data folder is
// flushed after the rename, so that a save answered as done stays done after
// a power cut. Before that, the previous document is kept: as the day's backup
// when it is valid, moved aside when it is damaged.
#include "server/storage/store.h"

#include "server/settings.h"
#include "server/storage/backups.h"
#include "server/storage/damaged_save.h"
#include "server/storage/json_check.h"
#include "server/storage/known_files.h"
#include "server/storage/whole_file.h"

namespace vorbelune {

std::string saveFilePath(const std::string& dataDir) { return joinPath({dataDir, settings::dataFile}); }

MaybeError storeDocument(Platform& platform, const std::string& dataDir, std::string_view document) {
  const std::string save_file = saveFilePath(dataDir);
  const std::string backups = joinPath({dataDir, backupsFolderName});
  const std::string base = backupBase(settings::dataFile);
  const std::string date = platform.localDate();

  // Read unless this process put it there and nothing has changed it since:
  // only the bytes tell a damaged save file from a whole one. `previous` stays
  // empty, which no valid document is, until it is read.
  std::string previous;
  bool valid = knownWhole(platform, save_file);
  bool damaged = false;
  if (!valid && !platform.readFile(save_file, &previous)) {
    valid = validJson(previous);
    damaged = !valid;
  }
  if (valid) keepDailyBackup(platform, backups, base, date, save_file, previous);

  const std::string temporary = save_file + ".tmp";
  if (MaybeError error = writeWholeFile(platform, temporary, document, 0600)) return error;
  // Only once the new document is on the disk, so that a save that fails
  // leaves the damaged file where it was.
  if (damaged) keepDamagedSave(platform, save_file, backups, base, date);
  // A failed rename leaves the temporary file for the next save to replace.
  if (MaybeError error = platform.rename(temporary, save_file)) return error;
  if (MaybeError error = platform.syncDirectory(dataDir)) return error;
  rememberWhole(platform, save_file);
  return std::nullopt;
}

}  // namespace vorbelune
