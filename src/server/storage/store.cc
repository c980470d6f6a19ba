// The save document is never written in place. It goes to a temporary twin
// first, onto the disk, and then replaces the save file in one rename, so that a
// failed or interrupted save leaves the previous one whole.
#include "server/storage/store.h"

#include "server/settings.h"
#include "server/storage/backups.h"
#include "server/storage/whole_file.h"

namespace vorbelune {

std::string saveFilePath(const std::string& dataDir) { return joinPath({dataDir, settings::dataFile}); }

MaybeError storeDocument(Platform& platform, const std::string& dataDir, std::string_view document) {
  const std::string save_file = saveFilePath(dataDir);
  keepDailyBackup(platform, save_file, joinPath({dataDir, backupsFolderName}), backupBase(settings::dataFile),
                  platform.localDate());

  const std::string temporary = save_file + ".tmp";
  if (MaybeError error = writeWholeFile(platform, temporary, document, 0600, Flush::toDisk)) return error;
  // A failed rename leaves the temporary file for the next save to replace.
  return platform.rename(temporary, save_file);
}

}  // namespace vorbelune
